/*
 * Holds the database schema as SQL scripts compiled into the program, and hands them out as a
 * numbered list. Each script after the first builds on the tables left by those before it, so
 * their order matters: the third reads the greeting columns created by the first, and the fourth
 * reads the combined column made by the third. The breakpoint lines between statements begin with
 * two dashes, so SQL itself takes them for comments.
 */
#include "migration_list.hpp"

#include <string_view>

namespace lumivox::host {

namespace {

// Every line ends in CR LF, written out so that no checkout or editor can change the bytes.
constexpr std::string_view create_initial_tables =
    "CREATE TABLE `characters` (\r\n"
    "\t`id` text PRIMARY KEY NOT NULL,\r\n"
    "\t`last_update` integer NOT NULL,\r\n"
    "\t`name` text NOT NULL,\r\n"
    "\t`description` text NOT NULL,\r\n"
    "\t`first_message` text,\r\n"
    "\t`short_description` text,\r\n"
    "\t`alternate_greetings` text DEFAULT '[]' NOT NULL,\r\n"
    "\t`avatar` text\r\n"
    ");\r\n"
    "--> statement-breakpoint\r\n"
    "CREATE TABLE `chats` (\r\n"
    "\t`id` text PRIMARY KEY NOT NULL,\r\n"
    "\t`last_update` integer NOT NULL,\r\n"
    "\t`name` text NOT NULL,\r\n"
    "\t`user_character` text NOT NULL,\r\n"
    "\t`characters` text DEFAULT '[]' NOT NULL,\r\n"
    "\t`lore` text DEFAULT '[]' NOT NULL,\r\n"
    "\t`instruction` text,\r\n"
    "\t`create_date` integer NOT NULL,\r\n"
    "\t`messages` text DEFAULT '[]' NOT NULL,\r\n"
    "\t`archived` integer DEFAULT false NOT NULL,\r\n"
    "\t`total_tokens` integer DEFAULT 0 NOT NULL\r\n"
    ");\r\n"
    "--> statement-breakpoint\r\n"
    "CREATE TABLE `generation_presets` (\r\n"
    "\t`id` text PRIMARY KEY NOT NULL,\r\n"
    "\t`last_update` integer NOT NULL,\r\n"
    "\t`name` text NOT NULL,\r\n"
    "\t`generation_provider` text NOT NULL,\r\n"
    "\t`generation_server` text NOT NULL,\r\n"
    "\t`generation_model` text NOT NULL,\r\n"
    "\t`generation_key` text,\r\n"
    "\t`provider_options` text,\r\n"
    "\t`max_tokens` integer,\r\n"
    "\t`temperature` real,\r\n"
    "\t`seed` integer,\r\n"
    "\t`top_k` real,\r\n"
    "\t`top_p` real,\r\n"
    "\t`min_p` real,\r\n"
    "\t`frequency_penalty` real,\r\n"
    "\t`presence_penalty` real\r\n"
    ");\r\n"
    "--> statement-breakpoint\r\n"
    "CREATE TABLE `instruct_chats` (\r\n"
    "\t`id` text PRIMARY KEY NOT NULL,\r\n"
    "\t`last_update` integer NOT NULL,\r\n"
    "\t`name` text NOT NULL,\r\n"
    "\t`system_prompt` text DEFAULT 'You are a helpful assistant.' NOT NULL,\r\n"
    "\t`create_date` integer NOT NULL,\r\n"
    "\t`archived` integer DEFAULT false NOT NULL,\r\n"
    "\t`total_tokens` integer DEFAULT 0 NOT NULL,\r\n"
    "\t`messages` text DEFAULT '[]' NOT NULL\r\n"
    ");\r\n"
    "--> statement-breakpoint\r\n"
    "CREATE TABLE `lore` (\r\n"
    "\t`id` text PRIMARY KEY NOT NULL,\r\n"
    "\t`last_update` integer NOT NULL,\r\n"
    "\t`name` text NOT NULL,\r\n"
    "\t`entries` text DEFAULT '[]' NOT NULL\r\n"
    ");\r\n"
    "--> statement-breakpoint\r\n"
    "CREATE TABLE `templates` (\r\n"
    "\t`id` text PRIMARY KEY NOT NULL,\r\n"
    "\t`last_update` integer NOT NULL,\r\n"
    "\t`name` text NOT NULL,\r\n"
    "\t`system_prompt` text NOT NULL,\r\n"
    "\t`template` text NOT NULL\r\n"
    ");\r\n";

// The column allows NULL and has no default, so SQLite can add it in place: presets already stored
// read NULL here and no table has to be rebuilt.
constexpr std::string_view add_generation_preset_reasoning =
    "ALTER TABLE `generation_presets` ADD `reasoning` text;\r\n";

// Merges first_message and alternate_greetings into one JSON array, greetings, by filling a new
// table and swapping it in. The first message gets order 0 and each alternate its array index plus
// 1, so 'Hi' with '["Hey","Yo"]' becomes '["Hi","Hey","Yo"]'. A NULL first message leaves the
// alternates as they were; an empty one is not NULL and becomes the first entry. The copy has to
// come before the DROP, and the rename after it, when the old name is free.
constexpr std::string_view combine_character_greetings =
    "CREATE TABLE `characters_new` (\r\n"
    "\t`id` text PRIMARY KEY NOT NULL,\r\n"
    "\t`last_update` integer NOT NULL,\r\n"
    "\t`name` text NOT NULL,\r\n"
    "\t`description` text NOT NULL,\r\n"
    "\t`greetings` text DEFAULT '[]' NOT NULL,\r\n"
    "\t`short_description` text,\r\n"
    "\t`avatar` text\r\n"
    ");\r\n"
    "--> statement-breakpoint\r\n"
    "INSERT INTO `characters_new` (`id`, `last_update`, `name`, `description`, `greetings`, "
    "`short_description`, `avatar`)\r\n"
    "SELECT\r\n"
    "\tc.`id`,\r\n"
    "\tc.`last_update`,\r\n"
    "\tc.`name`,\r\n"
    "\tc.`description`,\r\n"
    "\tCASE\r\n"
    "\t\tWHEN c.`first_message` IS NULL THEN c.`alternate_greetings`\r\n"
    "\t\tELSE (\r\n"
    "\t\t\tSELECT json_group_array(greeting)\r\n"
    "\t\t\tFROM (\r\n"
    "\t\t\t\tSELECT c.`first_message` AS greeting, 0 AS greeting_order\r\n"
    "\t\t\t\tUNION ALL\r\n"
    "\t\t\t\tSELECT value AS greeting, key + 1 AS greeting_order\r\n"
    "\t\t\t\tFROM json_each(c.`alternate_greetings`)\r\n"
    "\t\t\t\tORDER BY greeting_order\r\n"
    "\t\t\t)\r\n"
    "\t\t)\r\n"
    "\tEND,\r\n"
    "\tc.`short_description`,\r\n"
    "\tc.`avatar`\r\n"
    "FROM `characters` c;\r\n"
    "--> statement-breakpoint\r\n"
    "DROP TABLE `characters`;\r\n"
    "--> statement-breakpoint\r\n"
    "ALTER TABLE `characters_new` RENAME TO `characters`;\r\n";

// Rebuilds the table the same way, and can reuse the name characters_new because the previous
// script renamed its own away. description is copied to definition and short_description to
// tagline; the new column is NOT NULL, so COALESCE turns a missing short description into an empty
// string, without which the copy would fail on that row. creator_notes is left out of the INSERT,
// so existing characters get NULL there. Values are matched by position, so both column lists must
// keep the same order.
constexpr std::string_view rename_character_fields =
    "CREATE TABLE `characters_new` (\r\n"
    "    `id` text PRIMARY KEY NOT NULL,\r\n"
    "    `last_update` integer NOT NULL,\r\n"
    "    `name` text NOT NULL,\r\n"
    "    `definition` text NOT NULL,\r\n"
    "    `greetings` text DEFAULT '[]' NOT NULL,\r\n"
    "    `tagline` text NOT NULL,\r\n"
    "    `creator_notes` text,\r\n"
    "    `avatar` text\r\n"
    ");\r\n"
    "INSERT INTO `characters_new` (`id`, `last_update`, `name`, `definition`, `greetings`, "
    "`tagline`, `avatar`)\r\n"
    "SELECT `id`, `last_update`, `name`, `description`, `greetings`, COALESCE(`short_description`, "
    "''), `avatar`\r\n"
    "FROM `characters`;\r\n"
    "DROP TABLE `characters`;\r\n"
    "ALTER TABLE `characters_new` RENAME TO `characters`;\r\n";
}  // namespace

// Versions run from 1 up in the order the scripts depend on each other. The entries own copies of
// the text, and all are of the up kind, so the list offers no way back to an earlier schema.
std::vector<shell::migration> migration_list() {
  using shell::migration_kind;
  return {
      {1, "create_initial_tables", std::string(create_initial_tables), migration_kind::up},
      {2, "add_generation_preset_reasoning", std::string(add_generation_preset_reasoning),
       migration_kind::up},
      {3, "combine_character_greetings", std::string(combine_character_greetings),
       migration_kind::up},
      {4, "rename_character_fields", std::string(rename_character_fields), migration_kind::up},
  };
}

}  // namespace lumivox::host
