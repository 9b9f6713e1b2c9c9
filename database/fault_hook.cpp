/*
 * Counts the statements run in the thread's DatabaseState and kills the process when the count
 * meets the limit that ReadFaultHook took from the environment.
 */
#include "database/fault_hook.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "database/db_state.h"

namespace lyx::db {

void ReadFaultHook() {
  DatabaseState& db = Db();
  db.statements_run = 0;
  db.fault_after_statements = 0;
  const char* text = std::getenv(kFaultAfterStatementsVariable);
  if (!text || !*text) return;
  char* end = nullptr;
  errno = 0;
  const long long k = std::strtoll(text, &end, 10);
  // "12x" stops at the x and a number too large sets errno; either way the limit stays 0, meaning
  // no kill.
  if (errno == 0 && *end == '\0' && k > 0) db.fault_after_statements = k;
}

void AfterStatement() {
  DatabaseState& db = Db();
  ++db.statements_run;
  if (db.fault_after_statements != 0 && db.statements_run == db.fault_after_statements)
    kill(getpid(), SIGKILL);
}

int64_t StatementsRun() { return Db().statements_run; }

}  // namespace lyx::db
