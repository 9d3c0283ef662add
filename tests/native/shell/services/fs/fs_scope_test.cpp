/*
 * Checks which paths a page may reach through fs_scope, using real folders and symlinks below a
 * temp folder. A text goes through page_path first and, if that yields a path, through allows,
 * which weighs it against the permission entries, the app folders and the paths picked in a
 * dialog. The fixture holds that set for the first tests; the later ones build their own scope,
 * because they need an unusual root or their own entries, and pass no picked paths. Links have to
 * exist on disk before a path through them is asked about.
 */
#include "shell/services/fs/fs_scope.hpp"

#include <fstream>

#include "service_fixture.hpp"

namespace {

using namespace lumivox;
using namespace lumivox::shell;

// scope's initializer reads table, folders and picked, and members are built in the order written,
// so scope must stay last. picked is shared with the scope, which is how a later add changes its
// answers.
struct fs_scope_fixture : testing::Test {
  std::filesystem::path root = test::make_temp_folder();
  app_paths folders = test::folders_in(root);
  std::shared_ptr<picked_paths> picked = std::make_shared<picked_paths>();
  permission_table table = permission_table::parse(config::permissions_json);
  fs_scope scope{table.fs_scope(), folders, picked};

  // remove_all deletes a symlink itself and does not follow it, so a test's link to / costs only
  // the link.
  ~fs_scope_fixture() override { std::filesystem::remove_all(root); }

  // False means either that page_path gave no path or that the scope refused it; the refusal tests
  // do not tell the two apart.
  bool allowed(const std::string& text) const {
    const auto path = page_path(text);
    return path && scope.allows(*path);
  }
};

TEST_F(fs_scope_fixture, the_app_folders_and_their_direct_children_are_allowed) {
  const std::string data = folders.data.string();
  for (const auto& path :
       {data, data + "/x", data + "/data.db", data + "/logs", folders.config.string() + "/x",
        folders.cache.string() + "/x", folders.log.string() + "/Lumivox.log",
        // normal forms of a direct child
        data + "/./x", data + "//x", data + "/x/"})
    EXPECT_TRUE(allowed(path)) << path;
}

// data + "2/x" begins with the data folder's text but is a sibling, so a plain prefix comparison
// would let it in. data + "/a/../x" is refused for its parent step, although it would normalise to
// the allowed data + "/x". $APPDATA stands for a folder in table entries, not in a page's path.
// The last row passes its length, 4, to keep the NUL in the string.
TEST_F(fs_scope_fixture, deeper_paths_parent_steps_and_other_places_are_refused) {
  const std::string data = folders.data.string();
  for (const auto& path :
       {data + "/a/x", data + "/../x", data + "/a/../x", data + "/..", data + "2/x",
        folders.data.parent_path().string() + "/x", folders.cache.string() + "/webview/x",
        std::string("/etc/passwd"), std::string("x"), std::string("./x"), std::string(""),
        std::string("$APPDATA/x"), data + std::string("/x\0/y", 4)})
    EXPECT_FALSE(allowed(path)) << path;
}

TEST_F(fs_scope_fixture, a_dialog_picked_path_is_allowed_only_after_the_pick) {
  const auto chosen = root / "documents" / "deep" / "card.rpkg";
  EXPECT_FALSE(allowed(chosen.string()));
  picked->add(chosen);
  EXPECT_TRUE(allowed(chosen.string()));
  EXPECT_TRUE(allowed((root / "documents" / "deep" / "." / "card.rpkg").string()));
  // A pick opens that one path: neither its neighbour nor the folder holding it comes along.
  EXPECT_FALSE(allowed((root / "documents" / "deep" / "other.rpkg").string()));
  EXPECT_FALSE(allowed((root / "documents" / "deep").string()));
}

// The scope was checked on the path as written: a link in an application folder reached any
// file, and a link to the folder's parent reached the folders beside it.
TEST_F(fs_scope_fixture, a_link_is_allowed_only_when_it_leads_into_the_scope) {
  const auto outside = root / "outside";
  std::filesystem::create_directories(outside);
  std::ofstream(outside / "secret") << "secret";
  std::filesystem::create_directories(folders.data / "sub" / "deep");
  // A relative target starts at the folder holding the link, two levels below root, so
  // ../../outside is root/outside.
  const std::pair<const char*, std::filesystem::path> links[] = {{"secret", outside / "secret"},
                                                                 {"out", "../../outside"},
                                                                 {"up", ".."},
                                                                 {"top", "/"},
                                                                 {"dangling", "../../missing"},
                                                                 {"loop", "loop"},
                                                                 {"chain", "out"},
                                                                 {"deeper", "sub/deep"},
                                                                 {"inner", "sub"},
                                                                 {"self", "."},
                                                                 {"notes", "notes.txt"},
                                                                 {"config", folders.config}};
  for (const auto& [name, target] : links)
    std::filesystem::create_symlink(target, folders.data / name);
  // deeper ends two levels down, where the path written out would be refused too; chain leaves by
  // way of out; loop resolves to nothing.
  for (const auto* name : {"secret", "out", "up", "top", "dangling", "loop", "chain", "deeper"})
    EXPECT_FALSE(allowed((folders.data / name).string())) << name;
  // notes.txt is never created, so a missing target alone does not refuse a link: unlike dangling,
  // it names a place in scope.
  for (const auto* name : {"inner", "self", "notes", "config"})
    EXPECT_TRUE(allowed((folders.data / name).string())) << name;
}

// The folders are spelled through home, while following the link gives real-home. A resolved path
// compared with an unresolved folder would refuse even data.db, so both sides need the same form.
TEST(fs_scope, a_folder_reached_through_a_link_keeps_its_children) {
  const auto root = test::make_temp_folder();
  std::filesystem::create_directories(root / "real-home");
  std::filesystem::create_directory_symlink("real-home", root / "home");
  const auto folders = test::folders_in(root / "home");
  const auto table = permission_table::parse(config::permissions_json);
  const fs_scope scope(table.fs_scope(), folders, nullptr);
  EXPECT_TRUE(scope.allows(*page_path((folders.data / "data.db").string())));
  EXPECT_TRUE(scope.allows(*page_path(folders.cache.string())));
  EXPECT_FALSE(scope.allows(*page_path((folders.cache / "webview" / "x").string())));
  std::filesystem::remove_all(root);
}

TEST(fs_scope, folder_names_with_glob_characters_are_taken_literally) {
  const auto root = test::make_temp_folder() / "odd*name?";
  const auto folders = test::folders_in(root);
  const auto table = permission_table::parse(config::permissions_json);
  const fs_scope scope(table.fs_scope(), folders, nullptr);
  // Read as a pattern, the root's * would match XX and its ? would match Y, and this path would
  // pass.
  const auto look_alike =
      root.parent_path() / "oddXXnameY" / "data" / std::string(config::identifier) / "x";
  EXPECT_TRUE(scope.allows(*page_path((folders.data / "x").string())));
  EXPECT_FALSE(scope.allows(*page_path(look_alike.string())));
  std::filesystem::remove_all(root.parent_path());
}

TEST(fs_scope, deny_entries_win_over_allow_entries) {
  const auto root = test::make_temp_folder();
  const auto folders = test::folders_in(root);
  // secret.txt matches both patterns and notes.txt only the first, so the deny entry alone makes
  // the difference.
  const permission_table::scope entries{{"$APPDATA/*"}, {"$APPDATA/secret*"}};
  const fs_scope scope(entries, folders, nullptr);
  EXPECT_TRUE(scope.allows(*page_path((folders.data / "notes.txt").string())));
  EXPECT_FALSE(scope.allows(*page_path((folders.data / "secret.txt").string())));
  std::filesystem::remove_all(root);
}

}  // namespace
