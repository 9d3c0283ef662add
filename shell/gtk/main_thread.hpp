#pragma once

#include <functional>

namespace lumivox::shell::gtk {

// Runs `task` on the thread of the default main context (the GTK thread), from any thread.
void post_to_main(std::function<void()> task);

// Runs `task` at once when called on the thread running the default main context's loop, and
// queues it as post_to_main does from any other thread.
void run_on_main(std::function<void()> task);

}  // namespace lumivox::shell::gtk
