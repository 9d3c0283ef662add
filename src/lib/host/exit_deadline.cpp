/*
 * A detached thread sleeps out the grace period, then calls _exit, which skips the static
 * destructors and exit handlers that might block.
 */
#include "exit_deadline.hpp"

#include <unistd.h>

#include <cstdio>
#include <thread>

namespace lumivox::host {

void end_process_after(std::chrono::milliseconds grace) {
  std::thread([grace] {
    std::this_thread::sleep_for(grace);
    std::fputs("shutting down took too long: ending the process\n", stderr);
    ::_exit(0);
  }).detach();
}

}  // namespace lumivox::host
