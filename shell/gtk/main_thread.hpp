#pragma once

#include <functional>

namespace lumivox::shell::gtk {

// Runs `task` on the thread of the default main context (the GTK thread), from any thread.
void post_to_main(std::function<void()> task);

}  // namespace lumivox::shell::gtk
