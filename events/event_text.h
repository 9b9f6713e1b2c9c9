// The work-order text: the service, changes and notes sections with their
// CRLF layout, and the parent-ID lookup they use (one query slot and a
// one-entry cache in the event state). Reads tblService; writes nothing.
#pragma once

#include <string>

#include "interface/value.h"
#include "services/service_record.h"

namespace lyx {

inline constexpr const char* kCrLf = "\r\n";

// The lines of one service (customer, parent, reseller, IDs, account data
// when it is an account service, answers), each ending in CRLF.
bool AppendServiceLines(const WorkingService& record, std::string& text);
// The lines of what changed from before to after, each ending in CRLF.
bool AppendChangeLines(const WorkingService& before, const WorkingService& after,
                       std::string& text);
// CRLF "[Changes]" CRLF and the lines, when there are any.
void AppendChangesSection(const std::string& change_lines, std::string& text);
// CRLF "[Notes]" CRLF and the notes unchanged, when there are any.
void AppendNotesSection(const std::string& notes, std::string& text);

// The service ID of a parent key ("" for a Null key).
bool GetParentServiceID(const Variant& parent_key, std::string& id);
// Forgets the cached parent, so that a later lookup reads the row again.
void ForgetParentServiceID();

}  // namespace lyx
