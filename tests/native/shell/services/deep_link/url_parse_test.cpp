#include "shell/services/deep_link/url_parse.hpp"

#include <gtest/gtest.h>

namespace {

using lumivox::shell::normalise_plain_url;
using lumivox::shell::url_scheme;

struct url_case {
  std::string text;
  std::optional<std::string> normalised;
};

// Expected forms are those of the WHATWG URL standard (as a browser's URL class gives them).
const url_case url_cases[] = {
    {"lumivox://import/character/abcdefgh12", "lumivox://import/character/abcdefgh12"},
    {"LUMIVOX://IMPORT/character/x", "lumivox://IMPORT/character/x"},
    {"lumivox://import/a/../b/./c", "lumivox://import/b/c"},
    {"lumivox://import/%2e%2E/x", "lumivox://import/x"},
    {"lumivox://import/a/..", "lumivox://import/"},
    {"lumivox://import/a b?q=1 2#f g", "lumivox://import/a%20b?q=1%202#f%20g"},
    {"lumivox://user:pa ss@host:0080/p", "lumivox://user:pa%20ss@host:80/p"},
    {"lumivox://@h/", "lumivox://h/"},
    {"lumivox://h:/p", "lumivox://h/p"},
    {"lumivox:opaque path", "lumivox:opaque path"},
    {"lumivox:/a/b", "lumivox:/a/b"},
    {"lumivox:////x", "lumivox:////x"},
    {"lumivox://import", "lumivox://import"},
    {"lumivox://import/", "lumivox://import/"},
    {"  lumivox://import/x\t\n ", "lumivox://import/x"},
    {"lumivox://import/\xc3\xa9", "lumivox://import/%C3%A9"},
    {"lumivox://import/{x}`y`", "lumivox://import/%7Bx%7D%60y%60"},
    {"lumivox://ho st/", std::nullopt},
    {"lumivox://:80/", std::nullopt},
    {"lumivox://h:99999/", std::nullopt},
    {"lumivox://u@/", std::nullopt},
    {"lumivox://[::1]/", std::nullopt},
    {"/home/user/file.rpkg", std::nullopt},
    {"import/character/x", std::nullopt},
    {"", std::nullopt},
};

TEST(url_parse, normalises_like_the_url_standard) {
  for (const auto& [text, normalised] : url_cases)
    EXPECT_EQ(normalise_plain_url(text), normalised) << text;
}

TEST(url_parse, reads_the_scheme_in_lower_case) {
  EXPECT_EQ(url_scheme("LumiVox://import"), "lumivox");
  EXPECT_EQ(url_scheme("https://example.org"), "https");
  EXPECT_EQ(url_scheme("C:\\file"), "c");
  EXPECT_EQ(url_scheme("1abc:x"), std::nullopt);
  EXPECT_EQ(url_scheme("no scheme"), std::nullopt);
}

}  // namespace
