/*
 * Compares the page files built into the program with the files on disk, then checks how a
 * requested path is turned into one of them. Lookup in the table is exact; serving adds
 * percent-decoding and a chain of fallbacks that ends at the start page. The embedded table is
 * checked against the built page folder, while the serving tests use a small fixture table with
 * known contents. Script hashes are computed again from the disk files and compared in order.
 */
#include "shell/core/page_files.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace lumivox::shell {
// Declared in the library's namespace, because inside the anonymous one below it would name a
// different function and fail to link.
const page_file_table& fixture_page_files();
}

namespace {

using namespace lumivox::shell;
namespace fs = std::filesystem;

// Binary mode keeps line endings as they are, which a byte comparison needs. A file that cannot be
// opened reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Builds the quoted source form that a Content-Security-Policy uses for a script hash. The 32
// digest bytes become 44 base64 characters plus a terminator, which fits the 64-byte buffer and
// lets the result be read as a C string.
std::string sha256_expression(const std::string& content) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(content.data(), content.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char encoded[64];
  EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<char*>(encoded)) + "'";
}

TEST(embedded_page, table_equals_the_built_files_byte_for_byte) {
  const fs::path dist = LUMIVOX_PAGE_DIR;
  const auto& table = embedded_page_files();
  // The set keeps the keys sorted, and the hashes are later taken in that order, so the table must
  // list its script hashes by path and not in the order the directory walk happens to give.
  std::set<std::string> built;
  std::vector<std::string> expected_hashes;
  for (const auto& item : fs::recursive_directory_iterator(dist)) {
    if (!item.is_regular_file()) continue;
    const auto key = "/" + fs::relative(item.path(), dist).generic_string();
    built.insert(key);
    const auto* entry = find_page_file(table, key);
    ASSERT_NE(entry, nullptr) << key;
    EXPECT_EQ(decompress_page_file(*entry), read_file(item.path())) << key;
  }
  // The leading slash is cut off before joining, because appending an absolute path would discard
  // the dist folder.
  for (const auto& key : built)
    if (key.ends_with(".js"))
      expected_hashes.push_back(sha256_expression(read_file(dist / key.substr(1))));
  // The loop above found each built file in the table; equal counts then rule out additional
  // entries.
  EXPECT_EQ(table.entries.size(), built.size());
  // The sizes must agree before the loop below indexes both lists.
  ASSERT_EQ(table.script_hashes.size(), expected_hashes.size());
  for (std::size_t i = 0; i < expected_hashes.size(); ++i)
    EXPECT_EQ(table.script_hashes[i], expected_hashes[i]);
}

TEST(embedded_page, stores_the_files_compressed) {
  // The limit applies to the sums, so a small file that barely shrinks does not fail the test.
  std::size_t stored = 0, content = 0;
  for (const auto& entry : embedded_page_files().entries) {
    stored += entry.stored.size();
    content += entry.size;
  }
  EXPECT_LT(stored, content / 2);
}

// One request path with the table path and type it must lead to. The served path also locates the
// fixture file whose bytes are compared.
struct serve_case {
  const char* request;
  const char* served;
  const char* content_type;
};

class page_serving : public testing::TestWithParam<serve_case> {};

TEST_P(page_serving, finds_the_file_or_falls_back_to_the_start_page) {
  const auto& expected = GetParam();
  const auto file = serve_page_path(fixture_page_files(), expected.request);
  EXPECT_EQ(file.path, expected.served);
  EXPECT_EQ(file.content_type, expected.content_type);
  EXPECT_EQ(file.content,
            read_file(fs::path(LUMIVOX_SOURCE_DIR) / "tests/native/shell/core/fixture_page" /
                      std::string(expected.served).substr(1)));
}

// Fallbacks run from the specific to the general: "/about" finds about.html, "/guide/" finds
// guide/index.html, and a path with no match, such as a chat address, gets the start page. That
// holds for a missing script too, which is then answered as HTML. "/%FF%FE" decodes to replacement
// characters that name no file.
INSTANTIATE_TEST_SUITE_P(
    requests, page_serving,
    testing::Values(serve_case{"/", "/index.html", "text/html; charset=utf-8"},
                    serve_case{"", "/index.html", "text/html; charset=utf-8"},
                    serve_case{"/index.html", "/index.html", "text/html; charset=utf-8"},
                    serve_case{"/assets/main-abc12345.js", "/assets/main-abc12345.js",
                               "text/javascript; charset=utf-8"},
                    serve_case{"/assets/index-abc12345.css", "/assets/index-abc12345.css",
                               "text/css; charset=utf-8"},
                    serve_case{"/oss-licenses.json", "/oss-licenses.json", "application/json"},
                    serve_case{"/assets/with%20space%20%C3%A9.js", "/assets/with space é.js",
                               "text/javascript; charset=utf-8"},
                    serve_case{"/about", "/about.html", "text/html; charset=utf-8"},
                    serve_case{"/guide/", "/guide/index.html", "text/html; charset=utf-8"},
                    serve_case{"/chat/Ab3dE5gH9kL", "/index.html", "text/html; charset=utf-8"},
                    serve_case{"/chat/Ab3dE5gH9kL?x=1", "/index.html", "text/html; charset=utf-8"},
                    serve_case{"/%FF%FE", "/index.html", "text/html; charset=utf-8"},
                    serve_case{"/assets/missing.js", "/index.html", "text/html; charset=utf-8"}));

TEST(page_serving_notes, says_which_fallback_it_takes) {
  // Static storage lets the lambda use the list without capturing it, and clearing it keeps
  // repeated runs in one process independent.
  static std::vector<std::string> notes;
  notes.clear();
  serve_page_path(fixture_page_files(), "/chat/x",
                  [](std::string_view note) { notes.emplace_back(note); });
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "Asset `chat/x` not found; fallback to chat/x.html",
                       "Asset `chat/x.html` not found; fallback to chat/x/index.html",
                       "Asset `chat/x/index.html` not found; fallback to index.html",
                   }));
}

TEST(page_table, finds_nothing_for_paths_it_does_not_hold) {
  // No fallback applies at this level: a key needs its leading slash and the full file name.
  for (const char* key : {"/nope", "/index.htm", "index.html", "/assets/", ""})
    EXPECT_EQ(find_page_file(fixture_page_files(), key), nullptr) << key;
}

TEST(percent_decoding, replaces_invalid_utf8_instead_of_refusing) {
  // Only a percent sign followed by two hex digits is decoded, so "100%" and "%zz" stay as
  // written. Decoded bytes that are not UTF-8 become U+FFFD.
  EXPECT_EQ(percent_decode_lossy("a%20b"), "a b");
  EXPECT_EQ(percent_decode_lossy("%C3%A9"), "é");
  EXPECT_EQ(percent_decode_lossy("%FF"), "\xef\xbf\xbd");
  EXPECT_EQ(percent_decode_lossy("100%"), "100%");
  EXPECT_EQ(percent_decode_lossy("%zz"), "%zz");
}

}  // namespace
