#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lumivox::shell {

struct file_filter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot, e.g. "rpkg"
};

// One open or save dialog as the page asked for it.
struct dialog_request {
  enum class kind { open, save };

  kind type = kind::open;
  std::string window_label{};  // the calling window, to which the dialog is modal
  std::string title{};
  std::vector<file_filter> filters{};
  std::string default_path{};  // a file name, a folder, or a folder and file name
  bool multiple = false;
  bool directory = false;
};

// The chosen paths, absolute; empty when the user cancelled.
using dialog_done = std::function<void(std::vector<std::filesystem::path>)>;

// Shows file dialogs: the desktop's native chooser in the program, a script in the test harness.
class dialog_backend {
 public:
  virtual ~dialog_backend() = default;

  // Calls `done` exactly once, from any thread, when the dialog closes.
  virtual void show(dialog_request request, dialog_done done) = 0;
};

}  // namespace lumivox::shell
