/*
 * Parses and rewrites URLs of non-special schemes in one pass over cleaned text. The scheme is
 * read first; then the fragment and after it the query are cut from the end, so what remains is
 * either an authority with a path, a path alone or opaque text. Each part is percent-encoded with
 * its own character set, and the pieces are joined again in URL order. A failure in the scheme or
 * authority rejects the whole text, while odd characters elsewhere are encoded instead.
 */
#include "url_parse.hpp"

#include <algorithm>
#include <vector>

namespace lumivox::shell {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Covers more than control characters: DEL and each byte above it match too, so non-ASCII text is
// encoded byte by byte. The other sets build on this one.
bool c0_control(unsigned char c) { return c < 0x20 || c > 0x7e; }
bool fragment_set(unsigned char c) {
  return c0_control(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
bool query_set(unsigned char c) {
  return c0_control(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
bool path_set(unsigned char c) {
  return query_set(c) || c == '?' || c == '`' || c == '{' || c == '}';
}
bool userinfo_set(unsigned char c) {
  return path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
         (c >= '[' && c <= '^') || c == '|';
}

// Encodes the bytes the set selects, so "é" in UTF-8 (C3 A9) becomes "%C3%A9". No set used here
// contains "%", so an existing "%20" passes unchanged and is not encoded twice.
template <typename in_set>
std::string percent_encode(std::string_view text, in_set encode) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // Going through unsigned char keeps bytes above 0x7f from becoming negative indexes into the
    // hex table.
    const auto c = static_cast<unsigned char>(ch);
    if (!encode(c)) {
      out += ch;
      continue;
    }
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

bool forbidden_host_point(char c) {
  // The explicit length is needed because the list starts with a NUL, at which a plain string
  // literal would end.
  constexpr std::string_view forbidden{"\0\t\n\r #/:<>?@[\\]^|", 17};
  return forbidden.find(c) != std::string_view::npos;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

// Encoded dots count as dots, in either case, so "%2E%2e" climbs a folder just as ".." does.
bool single_dot(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }
bool double_dot(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

// Strips outer C0 controls and spaces, and drops every tab and line break, as parsing starts.
std::string clean_input(std::string_view text) {
  const auto outer = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && outer(text.front())) text.remove_prefix(1);
  while (!text.empty() && outer(text.back())) text.remove_suffix(1);
  std::string out;
  for (const char c : text)
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  return out;
}

struct authority {
  std::string userinfo;  // serialised with its "@", or empty
  std::string host;
  std::string port;  // serialised with its ":", or empty
};

std::optional<authority> parse_authority(std::string_view text) {
  authority result;
  // The last "@" ends the credentials; earlier ones belong to them and are encoded, so "a@b@host"
  // gives the user "a%40b".
  const auto at = text.rfind('@');
  if (at != std::string_view::npos) {
    const auto info = text.substr(0, at);
    const auto colon = info.find(':');
    const auto user = percent_encode(info.substr(0, colon), userinfo_set);
    const auto password = colon == std::string_view::npos
                              ? std::string()
                              : percent_encode(info.substr(colon + 1), userinfo_set);
    // Empty credentials vanish together with their "@", and an empty password loses its ":", so
    // "user:@host" becomes "user@host".
    if (!user.empty() || !password.empty())
      result.userinfo = user + (password.empty() ? "" : ":" + password) + "@";
    text = text.substr(at + 1);
    if (text.empty()) return std::nullopt;  // credentials need a host
  }
  if (!text.empty() && text.front() == '[') return std::nullopt;
  const auto colon = text.find(':');
  auto host = text.substr(0, colon);
  if (colon != std::string_view::npos) {
    if (host.empty()) return std::nullopt;
    const auto digits = text.substr(colon + 1);
    if (!std::all_of(digits.begin(), digits.end(), is_digit)) return std::nullopt;
    // Leading zeros are dropped: ":0080" becomes ":80" and ":000" becomes ":0". With zeros only,
    // the search finds nothing and the minimum clamps the start to the end of the text.
    const auto significant = digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
    // The length test comes first, so the conversion sees at most five digits and cannot overflow;
    // 65535 passes and 65536 does not.
    if (significant.size() > 5 ||
        (!significant.empty() && std::stol(std::string(significant)) > 65535))
      return std::nullopt;
    if (!digits.empty())
      result.port = ":" + (significant.empty() ? std::string("0") : std::string(significant));
  }
  if (std::any_of(host.begin(), host.end(), forbidden_host_point)) return std::nullopt;
  result.host = percent_encode(host, c0_control);
  return result;
}

// Takes the path without its leading slash and resolves dot segments as it goes: "a/./b/../c"
// becomes "/a/c". Climbing above the root is ignored.
std::string serialise_path(std::string_view text, bool has_host) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  for (;;) {
    const auto slash = text.find('/', start);
    const bool last = slash == std::string_view::npos;
    const auto segment = text.substr(start, last ? std::string_view::npos : slash - start);
    if (double_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      // A dot segment at the end still names a folder, so an empty segment keeps the trailing
      // slash: "a/b/.." becomes "/a/".
      if (last) segments.emplace_back();
    } else if (single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(percent_encode(segment, path_set));
    }
    if (last) break;
    start = slash + 1;
  }
  std::string out;
  // Without a host, a path starting with "//" would read as an authority.
  if (!has_host && segments.size() > 1 && segments.front().empty()) out = "/.";
  for (const auto& segment : segments) out += "/" + segment;
  return out;
}

}  // namespace

// Reads up to the first ":"; text that ends before one, or holds another character not allowed in
// a scheme, has no scheme.
std::optional<std::string> url_scheme(std::string_view text) {
  const auto cleaned = clean_input(text);
  if (cleaned.empty() || !is_alpha(cleaned.front())) return std::nullopt;
  std::string scheme;
  for (const char c : cleaned) {
    if (c == ':') return scheme;
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    scheme += lower(c);
  }
  return std::nullopt;
}

std::optional<std::string> normalise_plain_url(std::string_view text) {
  const auto scheme = url_scheme(text);
  if (!scheme) return std::nullopt;
  const auto cleaned = clean_input(text);
  // Lowering the case does not change the length, so the scheme's size plus one for the ":" is the
  // right offset into the cleaned text, though not into the raw input.
  std::string_view rest = std::string_view(cleaned).substr(scheme->size() + 1);

  // The fragment goes first because a "?" after "#" belongs to it. An optional tells an empty part
  // from an absent one, so a bare trailing "#" or "?" is kept.
  std::optional<std::string> fragment;
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = percent_encode(rest.substr(hash + 1), fragment_set);
    rest = rest.substr(0, hash);
  }
  std::optional<std::string> query;
  if (const auto mark = rest.find('?'); mark != std::string_view::npos) {
    query = percent_encode(rest.substr(mark + 1), query_set);
    rest = rest.substr(0, mark);
  }

  std::string out = *scheme + ":";
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto end = rest.find('/');
    const auto parts = parse_authority(rest.substr(0, end));
    if (!parts) return std::nullopt;
    out += "//" + parts->userinfo + parts->host + parts->port;
    if (end != std::string_view::npos) out += serialise_path(rest.substr(end + 1), true);
  } else if (rest.starts_with("/")) {
    out += serialise_path(rest.substr(1), false);
  } else {
    // Opaque text after the scheme has no segments, so dots and inner spaces stay as they are and
    // only the control set is encoded.
    out += percent_encode(rest, c0_control);
  }
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

}  // namespace lumivox::shell
