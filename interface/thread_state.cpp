/*
 * Gives each thread its own state, built on first call.
 */
#include "interface/thread_state.h"

namespace lyx {

ThreadState& State() {
  thread_local ThreadState state;
  return state;
}

}  // namespace lyx
