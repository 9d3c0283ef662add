#pragma once

#include <chrono>

namespace lumivox::host {

// Ends the process `grace` from now unless it has ended by then. Once the window is closed nothing
// may keep the process, and with it the single-instance lock, alive: a later launch would hand
// over to it and show no window.
void end_process_after(std::chrono::milliseconds grace);

}  // namespace lumivox::host
