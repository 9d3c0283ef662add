#pragma once

namespace lumivox::host {

// Builds and runs the application; returns the process's exit status.
int run(int argc, char** argv);

}  // namespace lumivox::host
