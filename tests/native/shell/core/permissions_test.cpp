/*
 * Pins down what the configured permission table grants, refuses and limits by scope. The tests
 * read one shared table parsed from the application's configuration, so a change to that
 * configuration shows up here as a changed count, group or scope. A call is checked by command
 * name, window label and whether it comes from the local page, and a refusal is returned as text.
 * The glob matcher and the parser's handling of bad input are tested on their own.
 */
#include "shell/core/permissions.hpp"

#include <gtest/gtest.h>

#include <map>

#include "app_config.hpp"

namespace {

using namespace lumivox::shell;

// Parsed once on first use and then shared as const, so no test can alter it for another.
const permission_table& table() {
  static const auto parsed = permission_table::parse(lumivox::config::permissions_json);
  return parsed;
}

TEST(permission_table, grants_exactly_the_132_commands_by_group) {
  std::map<std::string, int> per_group;
  for (const auto& name : table().granted_commands()) {
    ASSERT_TRUE(name.starts_with("plugin:")) << name;
    // Takes the part between "plugin:" (7 characters) and the bar: in "plugin:sql|load" the bar is
    // at 10, so 3 characters give "sql".
    per_group[name.substr(7, name.find('|') - 7)]++;
  }
  EXPECT_EQ(table().granted_commands().size(), 132u);
  // The group counts add up to 132. Comparing whole maps also catches a group that is new or gone,
  // so a new grant means changing both its group here and the total.
  const std::map<std::string, int> expected = {
      {"app", 8},       {"deep-link", 1}, {"dialog", 3}, {"event", 4},   {"fs", 28},
      {"image", 5},     {"log", 1},       {"menu", 22},  {"opener", 2},  {"path", 8},
      {"resources", 1}, {"sql", 4},       {"tray", 12},  {"webview", 4}, {"window", 29}};
  EXPECT_EQ(per_group, expected);
}

TEST(permission_table, grants_every_command_the_page_sends) {
  for (const char* name :
       {"plugin:sql|load", "plugin:sql|execute", "plugin:sql|select", "plugin:log|log",
        "plugin:deep-link|get_current", "plugin:event|listen", "plugin:dialog|open",
        "plugin:dialog|save", "plugin:fs|read_file", "plugin:fs|write_file",
        "plugin:fs|read_text_file", "plugin:fs|write_text_file", "plugin:fs|start_write",
        "plugin:fs|write_part", "plugin:fs|finish_write", "plugin:fs|cancel_write",
        "plugin:opener|open_url", "plugin:window|close"})
    EXPECT_TRUE(table().grants(name)) << name;
}

struct check_case {
  const char* command;
  const char* window;
  // True when the call comes from the application's own page; a granted command is refused without
  // it.
  bool local;
  const char* refusal;  // nullptr: permitted
};

class permission_check : public testing::TestWithParam<check_case> {};

TEST_P(permission_check, permits_or_refuses_with_the_acl_text) {
  const auto& expected = GetParam();
  // Sets the command, window label and origin, which are what the cases vary.
  request call;
  call.command = expected.command;
  call.window_label = expected.window;
  call.from_local_page = expected.local;
  const auto refusal = table().check(call);
  // A null pointer must not reach std::string, so permitted cases are compared with nullopt
  // separately.
  if (expected.refusal)
    EXPECT_EQ(refusal, std::optional<std::string>(expected.refusal));
  else
    EXPECT_EQ(refusal, std::nullopt);
}

// The same sql command is permitted for "main" from the local page, then refused once for another
// window and once for another origin. The refusal text is the same whatever the cause, so it does
// not tell the caller which condition failed. "SQL" shows that case matters.
INSTANTIATE_TEST_SUITE_P(
    calls, permission_check,
    testing::Values(check_case{"plugin:window|close", "main", true, nullptr},
                    check_case{"plugin:sql|select", "main", true, nullptr},
                    check_case{"plugin:window|set_size", "main", true,
                               "Command plugin:window|set_size not allowed by ACL"},
                    check_case{"plugin:opener|open_path", "main", true,
                               "Command plugin:opener|open_path not allowed by ACL"},
                    check_case{"plugin:dialog|confirm", "main", true,
                               "Command plugin:dialog|confirm not allowed by ACL"},
                    check_case{"plugin:sql|select", "other", true,
                               "Command plugin:sql|select not allowed by ACL"},
                    check_case{"plugin:sql|select", "main", false,
                               "Command plugin:sql|select not allowed by ACL"},
                    check_case{"plugin:SQL|select", "main", true,
                               "Command plugin:SQL|select not allowed by ACL"}));

TEST(permission_table, scopes_hold_the_folders_and_url_kinds) {
  const std::vector<std::string> fs_allow = {
      "$APPCONFIG",      "$APPCONFIG/*", "$APPDATA",    "$APPDATA/*", "$APPLOCALDATA",
      "$APPLOCALDATA/*", "$APPCACHE",    "$APPCACHE/*", "$APPLOG",    "$APPLOG/*"};
  EXPECT_EQ(table().fs_scope().allow, fs_allow);
  EXPECT_TRUE(table().fs_scope().deny.empty());
  EXPECT_EQ(table().opener_scope().allow,
            (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_TRUE(table().opener_scope().deny.empty());
}

TEST(glob, matches_stars_and_question_marks_only) {
  // A pattern must cover the whole text, so "main" does not match "main2". A star may match
  // nothing and also runs across slashes, while brackets are ordinary characters.
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "main2"));
  EXPECT_TRUE(glob_match("https://*", "https://example.com/a?b"));
  EXPECT_FALSE(glob_match("https://*", "http://example.com"));
  EXPECT_TRUE(glob_match("a?c", "abc"));
  EXPECT_TRUE(glob_match("*", ""));
  EXPECT_FALSE(glob_match("[ab]", "a"));
  // Fifty stars before a letter that does not occur would take a simple backtracking matcher
  // practically forever, so the test ends only if the matcher limits its retries.
  EXPECT_FALSE(glob_match(std::string(50, '*') + "b", std::string(5000, 'a')));
}

TEST(permission_table, a_malformed_table_is_a_build_defect) {
  // The first input is not complete JSON; the second is valid JSON but has only a window list.
  // Both must throw rather than yield a table with fewer rules.
  EXPECT_THROW(permission_table::parse("{"), std::runtime_error);
  EXPECT_THROW(permission_table::parse(R"({"windows":["main"]})"), std::runtime_error);
}

}  // namespace
