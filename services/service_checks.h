// The checks a save makes under the customer lock before it writes: the
// stored rows of the services it changes still hold what the caller loaded,
// and a service that takes a ServiceID takes none that another service of
// the customer has. Reads tblService only; writes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interface/records.h"
#include "services/service_record.h"

namespace lyx {

// How a compared field travels (flags).
inline constexpr int kFieldFull = 0;     // read with the full row only
inline constexpr int kFieldHeader = 1;   // read with the headers too
inline constexpr int kFieldPending = 2;  // replaced by every load of an ordered ("R") service
inline constexpr int kFieldInput = 4;    // an input of a close, taken from the caller's record

// What a save compares between the stored row of a service it rewrites and
// the caller's record of it.
enum class StoredCheck {
  kNone,             // nothing
  kStatus,           // the status: a posting charges its caller's records with their edits
  kEveryField,       // every compared field: an old array holds what its caller loaded
  kButCancelReason,  // every one but the cancel reason, which a close takes from the
                     // caller's array (the lifecycle operations, whose one array is both)
};

// Calls same(a.field, b.field, data type, flags) for each field the change
// test compares, in its order, until one answers False; answers whether
// every one answered True.
template <class Same>
bool ForEachComparedField(const WorkingService& a, const WorkingService& b, Same&& same) {
  constexpr int H = kFieldHeader, P = kFieldPending, HP = kFieldHeader | kFieldPending;
  return same(a.strServiceID, b.strServiceID, lyxdtString, H) &&
         same(a.strServiceType, b.strServiceType, lyxdtString, H) &&
         same(a.strServicePeriod, b.strServicePeriod, lyxdtString, H) &&
         same(a.strOfferCode, b.strOfferCode, lyxdtString, H) &&
         same(a.strPromotionID, b.strPromotionID, lyxdtString, H) &&
         same(a.vntPurchaseOrderKey, b.vntPurchaseOrderKey, lyxdtKeyRef, H) &&
         same(a.vntParentServiceKey, b.vntParentServiceKey, lyxdtKeyRef, H) &&
         same(a.blnAccountFlag, b.blnAccountFlag, lyxdtBoolean, H) &&
         same(a.strStatus, b.strStatus, lyxdtString, H) &&
         same(a.strCancelReasonCode, b.strCancelReasonCode, lyxdtString, kFieldInput) &&
         same(a.vntResellerKey, b.vntResellerKey, lyxdtKeyRef, kFieldFull) &&
         same(a.vntStartDate, b.vntStartDate, lyxdtDate, HP) &&
         same(a.vntEndDate, b.vntEndDate, lyxdtDate, HP) &&
         same(a.vntCancelDate, b.vntCancelDate, lyxdtDate, H) &&
         same(a.vntPrepaidChargedThroughDate, b.vntPrepaidChargedThroughDate, lyxdtDate, 0) &&
         same(a.vntPostpaidChargedThroughDate, b.vntPostpaidChargedThroughDate, lyxdtDate, 0) &&
         same(a.vntUsageChargedThroughDate, b.vntUsageChargedThroughDate, lyxdtDate, 0) &&
         same(a.vntLastChargeDate, b.vntLastChargeDate, lyxdtDate, 0) &&
         same(a.vntLastChargeDay, b.vntLastChargeDay, lyxdtInteger, 0) &&
         same(a.vntNextChargeDate, b.vntNextChargeDate, lyxdtDate, HP) &&
         same(a.vntNextChargeDay, b.vntNextChargeDay, lyxdtInteger, HP) &&
         same(a.vntNextChargeRunDate, b.vntNextChargeRunDate, lyxdtDate, P) &&
         same(a.vntLastChargeRunDate, b.vntLastChargeRunDate, lyxdtDate, 0) &&
         same(a.blnFreeOpenFlag, b.blnFreeOpenFlag, lyxdtBoolean, 0) &&
         same(a.blnFreeCloseFlag, b.blnFreeCloseFlag, lyxdtBoolean, 0) &&
         same(a.strSwitchOperation, b.strSwitchOperation, lyxdtString, 0) &&
         same(a.strSwitchServiceType, b.strSwitchServiceType, lyxdtString, 0) &&
         same(a.strSwitchServicePeriod, b.strSwitchServicePeriod, lyxdtString, 0) &&
         same(a.strSwitchPromotionID, b.strSwitchPromotionID, lyxdtString, 0) &&
         same(a.blnSwitchChargeFlag, b.blnSwitchChargeFlag, lyxdtBoolean, 0) &&
         same(a.vntDiscountRate, b.vntDiscountRate, lyxdtDouble, 0) &&
         same(a.strDiscountAccountCode, b.strDiscountAccountCode, lyxdtString, 0) &&
         same(a.strLogin, b.strLogin, lyxdtString, H) &&
         same(a.strPassword, b.strPassword, lyxdtString, 0) &&
         same(a.strName, b.strName, lyxdtString, H) &&
         same(a.strNotes, b.strNotes, lyxdtMemo, 0) &&
         same(a.strCreateUserID, b.strCreateUserID, lyxdtString, 0) &&
         same(a.vntCreateDateTime, b.vntCreateDateTime, lyxdtDateTime, 0);
}

// The snapshot record that working record index (1-based) was taken from:
// the one at the same position when it names the same service, else the
// one with its key; nullptr when the snapshot has none.
const WorkingService* LoadedFormOf(int32_t index);

// The first of the working records (1-based indexes; records without a key
// are passed over) whose stored row no longer holds what its snapshot
// record holds on the fields `check` compares, or is gone. The caller's
// values are taken as writing them would store them; a header-only
// snapshot record is compared on its header fields; for an ordered record
// the fields every load replaces are not compared. 0 when each row
// matches; -1 after a database failure, with its message.
int32_t FirstChangedByAnotherUser(const std::vector<int32_t>& indexes, StoredCheck check);

// FirstChangedByAnotherUser with the message of a save: False, and
// "Service <ServiceID> has been changed by another user since it was
// loaded.", when one row no longer matches.
bool StoredServicesUnchanged(const std::vector<int32_t>& indexes, StoredCheck check);

// Whether each service that takes a ServiceID in this save (a new one, or
// a stored one whose ServiceID changed) takes one that no service of the
// customer outside its own chain of records has, stored or being saved.
// The suspend and unsuspend copies of a service share its ID. False with
// "ServiceID <ID> is already used by another service of the customer.",
// or after a database failure.
bool ServiceIDsFree();

}  // namespace lyx
