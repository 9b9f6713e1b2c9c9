// Saving a customer's services: UpdateServices, the change test, the save
// transaction under the customer lock and the tblService writes. Side tables
// and work orders are written only through service_answers and service_events.
#pragma once

#include <cstdint>
#include <string>

#include "interface/records.h"
#include "interface/value.h"
#include "interface/vb_array.h"
#include "services/service_checks.h"

namespace lyx {

// Main.UpdateServices: the new array is the edited form of the old one,
// matched by position; entries beyond the old array are new services. On
// True the new array is handed back with the values set by the save; on a
// False before the commit the arrays and the customer stay as passed (a
// hand-back that fails after it: HandBackServices).
bool UpdateServices(Array<Z1_SERVICE_TYPE>& old_services, Array<Z1_SERVICE_TYPE>& new_services,
                    Z1_CUSTOMER_TYPE& customer);

// Whether working record index (1-based) must be written: a new record, or
// a fully read one whose compared fields differ from snapshot record index.
bool ServiceChanged(int32_t index);

// The modes of SaveTransaction.
inline constexpr int16_t kSaveModeServices = 1;    // save the working list
inline constexpr int16_t kSaveModeDeleteTree = 2;  // delete a service tree
// The work of a deletion save: deletes record index and its descendants.
using DeleteTreeWork = bool (*)(int32_t index);

// Begin, lock and reread the customer, the mode's work, write the customer
// back, commit; any failure rolls everything back. The customer lock is
// released on every path. True only after a successful commit. Mode 1
// saves the working list, refused when a stored service it rewrites is no
// longer as the snapshot holds it on the fields `check` compares; mode 2
// runs delete_tree(index), which the lifecycle unit supplies.
bool SaveTransaction(int16_t mode, int32_t index = 0, DeleteTreeWork delete_tree = nullptr,
                     StoredCheck check = StoredCheck::kEveryField);

// SaveServices, then the answers; on success the loaded-customer key
// becomes the working customer's key. Runs inside the caller's transaction,
// under the customer lock.
bool SaveServiceRecords(StoredCheck check = StoredCheck::kNone);

// LockCustomer and SaveCustomer of the working customer inside a saving
// transaction; the two results that come without a message of their own
// (no such customer, a duplicate key) get one, so that no failed save
// answers an empty Message.
bool LockCustomerForSave();
bool SaveLockedCustomer();
// The tblService writes: two update passes around package propagation,
// package expansion and the inserts of new records. Refused before any
// write when a stored service it rewrites was changed by another user
// (StoredServicesUnchanged with `check`), and before the inserts when a
// new service takes a ServiceID another service of the customer has
// (ServiceIDsFree); the caller's transaction then rolls back the rest.
bool SaveServices(StoredCheck check = StoredCheck::kNone);
// The key list of the changed stored services ("," between keys); writes
// the promotion row of each changed record whose offer code or promotion
// changed. False after a failed promotion write.
bool ChangedServiceKeys(std::string& key_list);
// Rewrites the resultset's current row from working record index.
bool UpdateServiceRow(int16_t resultset, int32_t index);
// Adds a row for every record after the snapshot that has no key yet.
bool InsertNewServices(int16_t resultset);
// Deletes the promotion, answer, quantity and service rows of a key (a
// Null key: nothing, True).
bool DeleteServiceRows(const Variant& service_key);

}  // namespace lyx
