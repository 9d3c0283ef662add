/*
 * Checks which URLs the opener service hands to the launcher and what the page is told about the
 * others. url_allowed is tried directly against the permission table first. Then whole commands
 * run through the bridge into a launcher that only records, so its list shows what would have been
 * opened.
 */
#include "service_fixture.hpp"
#include "shell/services/opener/opener_service.hpp"

namespace {

using namespace lumivox;
using namespace lumivox::shell;

// Records instead of starting a browser; the desktop's launcher is GIO's.
class recording_launcher final : public url_launcher {
 public:
  std::vector<std::string> opened;
  void launch(std::string url, launched done) override {
    // done is called before launch returns; nullopt reports no error, and the command then answers
    // null.
    opened.push_back(std::move(url));
    done(std::nullopt);
  }
};

TEST(opener, only_the_tables_url_patterns_are_opened) {
  const auto table = permission_table::parse(config::permissions_json);
  for (const auto* url : {"https://example.com/a?b#c", "http://127.0.0.1:8080/",
                          "mailto:someone@example.com", "tel:+15551234"})
    EXPECT_TRUE(url_allowed(table.opener_scope(), url)) << url;
  // The mailto rows show that an attach key is found in first or later place, in capitals and with
  // %61 written for its a; attachment is refused as well.
  for (const auto* url :
       {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com", "https:/x",
        " https://example.com", "lumivox://import/x", "", "mailto:?attach=/etc/passwd",
        "mailto:a@b.c?subject=x&ATTACH=/etc/passwd", "mailto:a@b.c?%61ttach=%2Fetc%2Fpasswd",
        "mailto:?attachment=/etc/passwd", "https://example.com/\r\nx", "https://example.com/\nx"})
    EXPECT_FALSE(url_allowed(table.opener_scope(), url)) << url;
  // The explicit length, 20 + 1 + 1 = 22, keeps the NUL and the x behind it in the string.
  EXPECT_FALSE(url_allowed(table.opener_scope(), std::string("https://example.com/\0x", 22)));
  // Here attach occurs only in values; the keys are subject and body.
  EXPECT_TRUE(url_allowed(table.opener_scope(), "mailto:a@b.c?subject=attach&body=attach=x"));
}

TEST(opener, refused_urls_get_the_exact_text_and_launch_nothing) {
  auto bridge = test::table_bridge();
  auto launcher = std::make_shared<recording_launcher>();
  register_opener_service(*bridge, launcher);
  EXPECT_EQ(test::call(*bridge,
                       test::json_call("plugin:opener|open_url", {{"url", "https://example.com"}}))
                .body,
            "null");
  EXPECT_EQ(
      test::failure_text(test::call(
          *bridge, test::json_call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}))),
      "Not allowed to open url file:///etc/passwd");
  EXPECT_EQ(test::failure_text(
                test::call(*bridge, test::json_call("plugin:opener|open_url",
                                                    {{"url", "mailto:?attach=/etc/passwd"}}))),
            "Not allowed to open url mailto:?attach=/etc/passwd");
  // An explicit object() is needed, because an empty {} would become JSON null.
  EXPECT_EQ(test::failure_text(test::call(
                *bridge, test::json_call("plugin:opener|open_url", nlohmann::json::object()))),
            "invalid args `url` for command `plugin:opener|open_url`: missing required key url");
  // open_path is stopped by the permission table, so this text differs from that of a refused URL.
  EXPECT_EQ(test::failure_text(test::call(
                *bridge, test::json_call("plugin:opener|open_path", {{"path", "/etc"}}))),
            "Command plugin:opener|open_path not allowed by ACL");
  // One entry after five calls: the four failures never reached the launcher.
  EXPECT_EQ(launcher->opened, std::vector<std::string>{"https://example.com"});
}

}  // namespace
