#pragma once

#include <memory>

#include "shell/services/dialog/dialog_backend.hpp"

namespace lumivox::shell::gtk {

// Open and save dialogs as the desktop's native file chooser, modal to the calling window. The
// save dialog asks before it replaces an existing file. Shown on the GTK thread, whatever thread
// asks.
std::shared_ptr<dialog_backend> native_file_dialogs();

}  // namespace lumivox::shell::gtk
