// The program's desktop backends for real: GIO's default handler and GTK's file chooser, under a
// private display (see CMakeLists.txt) and private XDG folders.
#include <gtk/gtk.h>

#include <chrono>
#include <fstream>

#include "service_fixture.hpp"
#include "shell/core/gobject_ptr.hpp"
#include "shell/gtk/services/default_url_launcher.hpp"
#include "shell/gtk/services/native_file_dialogs.hpp"

namespace {

using namespace lumivox;
using namespace lumivox::shell;

// Runs the default main context (the GTK thread's) until `done` or ten seconds pass.
template <typename Done>
bool run_until(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < deadline)
    g_main_context_iteration(nullptr, FALSE);
  return done();
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(desktop_backends, urls_reach_the_default_handler_verbatim_without_a_shell) {
  const auto root = test::make_temp_folder();
  const auto recorder = root / "record-url";
  const auto record = root / "opened";
  {
    std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" << record.string()
                            << "\"\n";
  }
  std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
  std::filesystem::create_directories(root / "data" / "applications");
  std::filesystem::create_directories(root / "config");
  {
    std::ofstream(root / "data" / "applications" / "lumivox-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << recorder.string()
        << " %u\nMimeType=x-scheme-handler/https;\n";
    std::ofstream(root / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=lumivox-test-browser.desktop\n";
  }
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);

  const std::string url = "https://example.com/a?b=1&c=$(touch%20pwned);d='e'";
  std::optional<std::optional<std::string>> outcome;
  gtk::default_url_launcher()->launch(
      url, [&](std::optional<std::string> failure) { outcome = failure; });
  ASSERT_TRUE(run_until([&] { return outcome.has_value(); }));
  EXPECT_EQ(*outcome, std::nullopt);
  ASSERT_TRUE(run_until([&] { return read_text(record).ends_with('\n'); }));
  EXPECT_EQ(read_text(record), url + "\n");
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  std::filesystem::remove_all(root);
}

// The last visible top-level window of `type`, or null.
GtkWidget* shown_window(GType type) {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next)
    if (G_TYPE_CHECK_INSTANCE_TYPE(item->data, type) &&
        gtk_widget_get_visible(GTK_WIDGET(item->data)))
      found = GTK_WIDGET(item->data);
  g_list_free(windows);
  return found;
}

// The chooser GTK shows for a native dialog when no portal is in use.
GtkFileChooser* shown_chooser() {
  return GTK_FILE_CHOOSER(shown_window(GTK_TYPE_FILE_CHOOSER_DIALOG));
}

struct chooser_fixture : testing::Test {
  std::filesystem::path root = test::make_temp_folder();
  GtkWidget* window = nullptr;

  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_role(GTK_WINDOW(window), "main");
    gtk_widget_show(window);
  }
  void TearDown() override {
    if (window) gtk_widget_destroy(window);
    std::filesystem::remove_all(root);
  }
};

TEST_F(chooser_fixture, open_shows_the_filters_and_answers_the_chosen_file) {
  const auto card = root / "CARD.RPKG";
  { std::ofstream(card) << "PK"; }
  std::optional<std::vector<std::filesystem::path>> answer;
  gtk::native_file_dialogs()->show(
      {.type = dialog_request::kind::open,
       .window_label = "main",
       .title = "Import",
       .filters = {{"Roleplay Package", {"rpkg"}}},
       .default_path = root.string()},
      [&](std::vector<std::filesystem::path> paths) { answer = std::move(paths); });
  GtkFileChooser* chooser = nullptr;
  ASSERT_TRUE(run_until([&] { return (chooser = shown_chooser()) != nullptr; }));
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), GTK_WINDOW(window));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Import");
  auto* filter = gtk_file_chooser_get_filter(chooser);
  ASSERT_NE(filter, nullptr);
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "Roleplay Package");
  GtkFileFilterInfo upper{GTK_FILE_FILTER_DISPLAY_NAME, nullptr, nullptr, "CARD.RPKG", nullptr};
  GtkFileFilterInfo other{GTK_FILE_FILTER_DISPLAY_NAME, nullptr, nullptr, "card.json", nullptr};
  EXPECT_TRUE(gtk_file_filter_filter(filter, &upper));
  EXPECT_FALSE(gtk_file_filter_filter(filter, &other));

  ASSERT_TRUE(gtk_file_chooser_select_filename(chooser, card.c_str()));
  // The folder loads in the background; the selection counts once it shows.
  ASSERT_TRUE(run_until([&] {
    gmem_ptr<char> selected(gtk_file_chooser_get_filename(chooser));
    return selected && card == selected.get();
  }));
  gtk_button_clicked(
      GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT)));
  ASSERT_TRUE(run_until([&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, std::vector<std::filesystem::path>{card});
}

TEST_F(chooser_fixture,
       save_offers_the_default_name_confirms_overwrites_and_cancel_answers_nothing) {
  std::optional<std::vector<std::filesystem::path>> answer;
  gtk::native_file_dialogs()->show(
      {.type = dialog_request::kind::save,
       .window_label = "main",
       .filters = {{"JSON", {"json"}}},
       .default_path = (root / "instruct_chat_my_chat.json").string()},
      [&](std::vector<std::filesystem::path> paths) { answer = std::move(paths); });
  GtkFileChooser* chooser = nullptr;
  ASSERT_TRUE(run_until([&] { return (chooser = shown_chooser()) != nullptr; }));
  EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(chooser));
  gmem_ptr<char> name(gtk_file_chooser_get_current_name(chooser));
  EXPECT_STREQ(name.get(), "instruct_chat_my_chat.json");
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(run_until([&] { return answer.has_value(); }));
  EXPECT_TRUE(answer->empty());
}

GtkMessageDialog* shown_question() {
  return GTK_MESSAGE_DIALOG(shown_window(GTK_TYPE_MESSAGE_DIALOG));
}

TEST_F(chooser_fixture, saving_over_an_existing_file_asks_first) {
  const auto existing = root / "export_data.txt";
  { std::ofstream(existing) << "older"; }
  std::optional<std::vector<std::filesystem::path>> answer;
  gtk::native_file_dialogs()->show(
      {.type = dialog_request::kind::save,
       .window_label = "main",
       .default_path = existing.string()},
      [&](std::vector<std::filesystem::path> paths) { answer = std::move(paths); });
  GtkFileChooser* chooser = nullptr;
  ASSERT_TRUE(run_until([&] { return (chooser = shown_chooser()) != nullptr; }));
  ASSERT_TRUE(run_until([&] {
    gmem_ptr<char> named(gtk_file_chooser_get_filename(chooser));
    return named && existing == named.get();
  }));
  // The question runs a nested loop of its own, so it is answered from inside that loop.
  static bool asked = false;
  asked = false;
  const auto answering = g_timeout_add(
      50,
      [](gpointer chooser) -> gboolean {
        auto* question = shown_question();
        if (!question) return G_SOURCE_CONTINUE;
        asked = gtk_window_get_transient_for(GTK_WINDOW(question)) == GTK_WINDOW(chooser);
        gtk_dialog_response(GTK_DIALOG(question), GTK_RESPONSE_ACCEPT);
        return G_SOURCE_REMOVE;
      },
      chooser);
  gtk_button_clicked(
      GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT)));
  ASSERT_TRUE(run_until([&] { return answer.has_value(); }));
  if (!asked) g_source_remove(answering);
  EXPECT_TRUE(asked);
  EXPECT_EQ(*answer, std::vector<std::filesystem::path>{existing});
}

}  // namespace
