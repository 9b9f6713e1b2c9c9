// Test hook of the database layer: a crash at a chosen statement.
//
// When the environment variable LYX_FAULT_AFTER_STATEMENTS holds a whole
// number k > 0 at the layer's initialization, the layer kills its own
// process with SIGKILL (as kill -9 would: no destructor, no rollback, no
// unlock) right after the k-th statement it runs from then on. Statements
// are the ones sent through the layer's statement runner and the ends of
// transactions (a commit or rollback counts as one statement). The count is
// kept in the thread's layer state (a thread that initializes the layer
// reads the variable and counts its own statements), so a single-threaded
// process counts per process. Unset, empty, zero or not a number: no kill;
// the count is still kept (an increment per statement) so that a test can
// learn how many statements an operation runs. The variable is read once
// per initialization, never per statement.
//
// This is for crash tests only; production settings never set it.
#pragma once

#include <cstdint>

namespace lyx::db {

inline constexpr const char* kFaultAfterStatementsVariable = "LYX_FAULT_AFTER_STATEMENTS";

// Reads LYX_FAULT_AFTER_STATEMENTS into the thread's layer state and starts
// the count again at 0. Called by the layer's initialization.
void ReadFaultHook();

// Counts one statement just run; kills the process when it is the k-th.
void AfterStatement();

// The statements the thread has run since the last ReadFaultHook.
int64_t StatementsRun();

}  // namespace lyx::db
