/*
 * Shows GTK's native file chooser for open, save and folder requests and answers with the chosen
 * paths. show() queues the work for the main thread, so the caller never waits for the user. There
 * the request is turned into a chooser with its parent window, filters and starting path. The
 * answer comes through the response signal, whose handler drops the dialog and then runs the
 * callback; an empty list means that nothing was accepted.
 */
#include "native_file_dialogs.hpp"

#include <gtk/gtk.h>

#include <cctype>
#include <memory>

#include "shell/core/gobject_ptr.hpp"
#include "shell/gtk/main_thread.hpp"

namespace lumivox::shell::gtk {

namespace {

// The toplevel window whose role is the calling window's label (the desktop app sets it so).
GtkWindow* window_labelled(const std::string& label) {
  glist_ptr windows(gtk_window_list_toplevels());
  GtkWindow* found = nullptr;
  for (GList* item = windows.get(); item && !found; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    const char* role = gtk_window_get_role(window);
    if (role && label == role && gtk_widget_get_visible(GTK_WIDGET(window))) found = window;
  }
  // Null when no visible window has the label; the dialog then opens without a parent.
  return found;
}

// GTK 3 patterns are case-sensitive; "*.[rR][pP][kK][gG]" also finds "CARD.RPKG".
std::string extension_pattern(const std::string& extension) {
  if (extension == "*") return "*";
  std::string pattern = "*.";
  // Unsigned, because std::isalpha and its kin are undefined for negative char values. Other
  // characters are copied as they are: "mp3" gives "*.[mM][pP]3".
  for (const unsigned char c : extension) {
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

void add_filters(GtkFileChooser* chooser, const std::vector<file_filter>& filters) {
  for (const auto& wanted : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();  // floating; the chooser takes it
    gtk_file_filter_set_name(filter, wanted.name.c_str());
    for (const auto& extension : wanted.extensions)
      gtk_file_filter_add_pattern(filter, extension_pattern(extension).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

void apply_default_path(GtkFileChooser* chooser, const dialog_request& request) {
  if (request.default_path.empty()) return;
  const std::filesystem::path path(request.default_path);
  // Takes the error instead of an exception: a path that cannot be examined counts as no
  // directory.
  std::error_code ignored;
  if (path.is_absolute() && std::filesystem::is_directory(path, ignored)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  // A save splits the path: "/data/out.txt" opens "/data" with "out.txt" as the suggested name,
  // and a relative "out.txt" gives the name alone. An open request selects the file by its
  // absolute path and ignores a relative one.
  if (request.type == dialog_request::kind::save) {
    if (path.is_absolute())
      gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
    gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
  } else if (path.is_absolute()) {
    gtk_file_chooser_set_filename(chooser, path.c_str());
  }
}

std::vector<std::filesystem::path> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::filesystem::path> paths;
  gslist_ptr names(gtk_file_chooser_get_filenames(chooser));
  for (GSList* item = names.get(); item; item = item->next) {
    // Each name is a string of its own, to be freed besides the list.
    gmem_ptr<char> name(static_cast<char*>(item->data));
    paths.emplace_back(name.get());
  }
  return paths;
}

struct open_dialog {
  gobject_ptr<GtkFileChooserNative> native;  // kept until the response
  dialog_done done;
};

void show_on_main(dialog_request request, dialog_done done) {
  const bool saving = request.type == dialog_request::kind::save;
  const auto action = saving              ? GTK_FILE_CHOOSER_ACTION_SAVE
                      : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  auto pending = std::make_unique<open_dialog>(
      open_dialog{gobject_ptr<GtkFileChooserNative>(gtk_file_chooser_native_new(
                      request.title.empty() ? nullptr : request.title.c_str(),
                      window_labelled(request.window_label), action, nullptr, nullptr)),
                  std::move(done)});
  auto* native = pending->native.get();
  auto* chooser = GTK_FILE_CHOOSER(native);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  // Overwriting is asked about only on save; multiple selection applies to files and folders
  // alike.
  if (saving)
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  else
    gtk_file_chooser_set_select_multiple(chooser, request.multiple);
  add_filters(chooser, request.filters);
  apply_default_path(chooser, request);

  // The response handler owns the dialog from here on and drops it with its answer.
  g_signal_connect(
      native, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
        std::unique_ptr<open_dialog> pending(static_cast<open_dialog*>(data));
        // Read while the dialog is still held; any response but accept, such as cancel, gives no
        // paths.
        auto paths = response == GTK_RESPONSE_ACCEPT ? chosen_paths(GTK_FILE_CHOOSER(dialog))
                                                     : std::vector<std::filesystem::path>{};
        // The callback is moved out first, as the reset deletes its holder. The handler's hold on
        // the dialog is thus gone before the callback runs, which may ask for another dialog.
        auto done = std::move(pending->done);
        pending.reset();
        done(std::move(paths));
      }),
      pending.release());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

class native_dialogs final : public dialog_backend {
 public:
  void show(dialog_request request, dialog_done done) override {
    post_to_main([request = std::move(request), done = std::move(done)]() mutable {
      show_on_main(std::move(request), std::move(done));
    });
  }
};

}  // namespace

std::shared_ptr<dialog_backend> native_file_dialogs() { return std::make_shared<native_dialogs>(); }

}  // namespace lumivox::shell::gtk
