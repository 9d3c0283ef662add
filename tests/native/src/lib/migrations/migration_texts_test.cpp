// The migration texts against the lines they were written from: byte for byte, CR LF after every
// line, and the SHA-384 digests that existing databases have recorded.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "migrations/migration_list.hpp"

namespace {

// Columns are held without their leading tab, and the comma is part of the text, so the last
// column of a table must be listed without one. The CREATE TABLE frame is added by
// initial_tables_text.
struct table_lines {
  std::string name;
  std::vector<std::string> columns;
};

// The depth counts indent units, not characters; indented_text is told what a unit is. Depth 4
// means four tabs in combine_greetings_lines but four spaces in rename_fields_lines.
struct indented_line {
  int depth;
  std::string text;
};

// Migration 1: each table with its column lines, as listed.
const std::vector<table_lines> initial_tables = {
    {"characters",
     {"`id` text PRIMARY KEY NOT NULL,", "`last_update` integer NOT NULL,", "`name` text NOT NULL,",
      "`description` text NOT NULL,", "`first_message` text,", "`short_description` text,",
      "`alternate_greetings` text DEFAULT '[]' NOT NULL,", "`avatar` text"}},
    {"chats",
     {"`id` text PRIMARY KEY NOT NULL,", "`last_update` integer NOT NULL,", "`name` text NOT NULL,",
      "`user_character` text NOT NULL,", "`characters` text DEFAULT '[]' NOT NULL,",
      "`lore` text DEFAULT '[]' NOT NULL,", "`instruction` text,",
      "`create_date` integer NOT NULL,", "`messages` text DEFAULT '[]' NOT NULL,",
      "`archived` integer DEFAULT false NOT NULL,", "`total_tokens` integer DEFAULT 0 NOT NULL"}},
    {"generation_presets",
     {"`id` text PRIMARY KEY NOT NULL,", "`last_update` integer NOT NULL,", "`name` text NOT NULL,",
      "`generation_provider` text NOT NULL,", "`generation_server` text NOT NULL,",
      "`generation_model` text NOT NULL,", "`generation_key` text,", "`provider_options` text,",
      "`max_tokens` integer,", "`temperature` real,", "`seed` integer,", "`top_k` real,",
      "`top_p` real,", "`min_p` real,", "`frequency_penalty` real,", "`presence_penalty` real"}},
    {"instruct_chats",
     {"`id` text PRIMARY KEY NOT NULL,", "`last_update` integer NOT NULL,", "`name` text NOT NULL,",
      "`system_prompt` text DEFAULT 'You are a helpful assistant.' NOT NULL,",
      "`create_date` integer NOT NULL,", "`archived` integer DEFAULT false NOT NULL,",
      "`total_tokens` integer DEFAULT 0 NOT NULL,", "`messages` text DEFAULT '[]' NOT NULL"}},
    {"lore",
     {"`id` text PRIMARY KEY NOT NULL,", "`last_update` integer NOT NULL,", "`name` text NOT NULL,",
      "`entries` text DEFAULT '[]' NOT NULL"}},
    {"templates",
     {"`id` text PRIMARY KEY NOT NULL,", "`last_update` integer NOT NULL,", "`name` text NOT NULL,",
      "`system_prompt` text NOT NULL,", "`template` text NOT NULL"}},
};

// Migration 3, indented with tabs. The SQL puts the first message at order 0 and the alternates at
// key + 1, so 'Hi' with ["A","B"] becomes ["Hi","A","B"]; where the first message is NULL, the
// alternates are taken over as they are. The INSERT line is one row made of two joined literals,
// so it counts as one line.
const std::vector<indented_line> combine_greetings_lines = {
    {0, "CREATE TABLE `characters_new` ("},
    {1, "`id` text PRIMARY KEY NOT NULL,"},
    {1, "`last_update` integer NOT NULL,"},
    {1, "`name` text NOT NULL,"},
    {1, "`description` text NOT NULL,"},
    {1, "`greetings` text DEFAULT '[]' NOT NULL,"},
    {1, "`short_description` text,"},
    {1, "`avatar` text"},
    {0, ");"},
    {0, "--> statement-breakpoint"},
    {0,
     "INSERT INTO `characters_new` (`id`, `last_update`, `name`, `description`, `greetings`, "
     "`short_description`, `avatar`)"},
    {0, "SELECT"},
    {1, "c.`id`,"},
    {1, "c.`last_update`,"},
    {1, "c.`name`,"},
    {1, "c.`description`,"},
    {1, "CASE"},
    {2, "WHEN c.`first_message` IS NULL THEN c.`alternate_greetings`"},
    {2, "ELSE ("},
    {3, "SELECT json_group_array(greeting)"},
    {3, "FROM ("},
    {4, "SELECT c.`first_message` AS greeting, 0 AS greeting_order"},
    {4, "UNION ALL"},
    {4, "SELECT value AS greeting, key + 1 AS greeting_order"},
    {4, "FROM json_each(c.`alternate_greetings`)"},
    {4, "ORDER BY greeting_order"},
    {3, ")"},
    {2, ")"},
    {1, "END,"},
    {1, "c.`short_description`,"},
    {1, "c.`avatar`"},
    {0, "FROM `characters` c;"},
    {0, "--> statement-breakpoint"},
    {0, "DROP TABLE `characters`;"},
    {0, "--> statement-breakpoint"},
    {0, "ALTER TABLE `characters_new` RENAME TO `characters`;"},
};

// Migration 4, indented with spaces and without breakpoint lines. The new tagline is NOT NULL
// while the old short_description could be NULL, hence the COALESCE to ''. The INSERT does not
// name creator_notes, so copied rows hold NULL there.
const std::vector<indented_line> rename_fields_lines = {
    {0, "CREATE TABLE `characters_new` ("},
    {4, "`id` text PRIMARY KEY NOT NULL,"},
    {4, "`last_update` integer NOT NULL,"},
    {4, "`name` text NOT NULL,"},
    {4, "`definition` text NOT NULL,"},
    {4, "`greetings` text DEFAULT '[]' NOT NULL,"},
    {4, "`tagline` text NOT NULL,"},
    {4, "`creator_notes` text,"},
    {4, "`avatar` text"},
    {0, ");"},
    {0,
     "INSERT INTO `characters_new` (`id`, `last_update`, `name`, `definition`, `greetings`, "
     "`tagline`, `avatar`)"},
    {0,
     "SELECT `id`, `last_update`, `name`, `description`, `greetings`, "
     "COALESCE(`short_description`, ''), `avatar`"},
    {0, "FROM `characters`;"},
    {0, "DROP TABLE `characters`;"},
    {0, "ALTER TABLE `characters_new` RENAME TO `characters`;"},
};

// The last line gets its CR LF too, so a text of n lines holds exactly n line ends, which is what
// the line counts in the expected table rely on.
std::string with_crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// Gives 69 lines: 52 columns, an opening and a closing line for each of the six tables, and five
// separators.
std::string initial_tables_text() {
  std::vector<std::string> lines;
  for (const auto& table : initial_tables) {
    // The separator goes in front of a table, when something is already there, so none stands
    // before the first table or after the last.
    if (!lines.empty()) lines.push_back("--> statement-breakpoint");
    lines.push_back("CREATE TABLE `" + table.name + "` (");
    for (const auto& column : table.columns) lines.push_back("\t" + column);
    lines.push_back(");");
  }
  return with_crlf(lines);
}

// Unlike initial_tables_text this adds no lines of its own: one row gives one line, and separators
// have to be listed as rows at depth 0.
std::string indented_text(const std::vector<indented_line>& rows, const std::string& unit) {
  std::vector<std::string> lines;
  for (const auto& row : rows) {
    std::string line;
    for (int i = 0; i < row.depth; ++i) line += unit;
    lines.push_back(line + row.text);
  }
  return with_crlf(lines);
}

// Returns 96 lowercase digits for the 48 bytes of a SHA-384 digest. The expected digests are
// compared as strings, so the letter case matters.
std::string sha384_hex(const std::string& bytes) {
  unsigned char digest[48];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha384(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    // High half first, and always two digits per byte: 0x0a gives "0a", so leading zeros are kept.
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 15];
  }
  return text;
}

// The text is rebuilt from the lines above, while bytes, lines and sha384 are written out by hand,
// so a slip in the builders or the line tables shows up against them.
struct expected_migration {
  std::int64_t version;
  std::string description;
  std::string text;
  std::size_t bytes;
  std::size_t lines;
  std::string sha384;
};

// Built at start-up from the line tables, so it must stay below them: objects in one source file
// are initialised in order of definition, and a table further down would still be empty here. The
// sizes include line ends: migration 2 has 54 characters plus CR LF, which makes 56.
const std::vector<expected_migration> expected = {
    {1, "create_initial_tables", initial_tables_text(), 1996, 69,
     "25a7450033d72eb74652737e99564afb7c56f83425169e90a68458dcb321f91fb0675384126891cc8c809e6847a6"
     "eb31"},
    {2, "add_generation_preset_reasoning",
     with_crlf({"ALTER TABLE `generation_presets` ADD `reasoning` text;"}), 56, 1,
     "7f5a0aa428fc8527350279e571c391a3cf920735dfe5b2a0c777a8576c1b4ff526e5b62048192d6071b263cec7d5"
     "88da"},
    {3, "combine_character_greetings", indented_text(combine_greetings_lines, "\t"), 1007, 36,
     "becb34020ab01b1d559ddac59217d8fcb143de762297609cef5dfceb8ace5bcf19861bb4d7ee74b7d7e370cd7c7f"
     "45f0"},
    {4, "rename_character_fields", indented_text(rename_fields_lines, " "), 609, 15,
     "ce81998f860c352bf6ea03e71c6cde34a4339e55f5ec04d56db939a38b3ad204ea72748e1e0d70b87c584e35a47d"
     "672b"},
};

// The search moves on by one character after a hit, so overlapping hits count: three CR LF in a
// row hold two "\r\n\r\n".
std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++count;
  return count;
}

TEST(migration_texts, list_has_the_four_migrations_in_version_order) {
  const auto list = lumivox::host::migration_list();
  // ASSERT leaves the test on a mismatch, so the loop below can index both lists with the same i.
  ASSERT_EQ(list.size(), expected.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].version, expected[i].version);
    EXPECT_EQ(list[i].description, expected[i].description);
    EXPECT_EQ(list[i].kind, lumivox::shell::migration_kind::up);
  }
}

TEST(migration_texts, texts_match_their_lines_byte_for_byte) {
  const auto list = lumivox::host::migration_list();
  ASSERT_EQ(list.size(), expected.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Most checks below print no migration name of their own; the trace adds it to their failures.
    SCOPED_TRACE(expected[i].description);
    const auto& text = list[i].sql;
    EXPECT_EQ(text, expected[i].text);
    EXPECT_EQ(text.size(), expected[i].bytes);
    // This count and the next two must agree. A lone LF would raise the LF count above the CR LF
    // count, and a lone CR the CR count, so equal numbers mean the two characters occur only as
    // pairs.
    EXPECT_EQ(count_of(text, "\r\n"), expected[i].lines);
    EXPECT_EQ(count_of(text, "\n"), expected[i].lines) << "a line ends in LF alone";
    EXPECT_EQ(count_of(text, "\r"), expected[i].lines) << "a CR stands alone";
    EXPECT_TRUE(text.ends_with("\r\n"));
    EXPECT_EQ(count_of(text, " \r\n"), 0u) << "trailing blank";
    EXPECT_EQ(count_of(text, "\r\n\r\n"), 0u) << "blank line";
  }
}

TEST(migration_texts, digests_are_the_recorded_ones) {
  const auto list = lumivox::host::migration_list();
  ASSERT_EQ(list.size(), expected.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Hashing both sides tells failures apart: if this check fails, the lines or the digest in
    // this test are off; if only the next one fails, the migration list has a different text.
    EXPECT_EQ(sha384_hex(expected[i].text), expected[i].sha384) << expected[i].description;
    EXPECT_EQ(sha384_hex(list[i].sql), expected[i].sha384) << expected[i].description;
  }
}

}  // namespace
