// One business operation of Main run from its JSON arguments on a component
// already started on the calling thread, answered as `lyxsvc call` answers
// it (the result, Message and every argument as it came back). Shared by
// call and serve; keeps no state between calls and never starts or
// terminates the component.
#pragma once

#include <string>
#include <vector>

#include "interface/main.h"
#include "tools/lyxsvc/connection.h"
#include "tools/lyxsvc/db_reader.h"
#include "tools/lyxsvc/json_records.h"

namespace lyx::cli {

enum class CallStatus {
  kDone,              // the operation ran; result holds what it answered
  kUnknownOperation,  // no business operation of that name
  kBadInput,          // the arguments could not be read (error says which)
  kFailed,            // the call could not be made or raised (error says why)
};

struct CallAnswer {
  CallStatus status = CallStatus::kFailed;
  bool result = false;
  bool left_locked = false;  // the work is saved but the customer's lock mark stays
  std::string error;         // for anything but kDone, one line, the password masked
  Json out;                  // for kDone: Operation, Result, Message and the arguments
};

// The names of the operations a started component runs (all of Main's
// business operations: neither Initialize nor Terminate).
std::vector<std::string> BusinessOperationNames();

// Runs the operation (any case) with input, a JSON object of its arguments;
// password is the database password, used for the reads beside the call
// and masked wherever it could show. A customer named by key or ID is read
// on reader when given (a connection the caller keeps open on this thread),
// else on a connection opened for the call.
CallAnswer CallStartedOperation(Main& component, const ConnectionOptions& options,
                                const std::string& password, const std::string& operation,
                                const Json& input, SqlConnection* reader = nullptr);

}  // namespace lyx::cli
