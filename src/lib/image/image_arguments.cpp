/*
 * Parses a JSON object holding `data`, a list of bytes, and `maxDimension`, a 32-bit whole number.
 * json_scanner moves once through the text and throws malformed on a syntax error, which
 * parse_image_arguments turns into malformed_body. A value that is valid JSON but of the wrong
 * kind is skipped and remembered as a state, so the whole body is checked for syntax before any
 * argument is reported. read_bytes is a fast path for the list and rewinds when it does not apply.
 */
#include "image_arguments.hpp"

#include <optional>

namespace lumivox::image {
namespace {

constexpr const char* missing = "missing required key";
constexpr const char* duplicate = "the key is given more than once";
constexpr const char* not_bytes = "expected a list of whole numbers from 0 to 255";
constexpr const char* not_u32 = "expected a whole number from 0 to 4294967295";

struct malformed {};

// A cursor over borrowed text, which must outlive it. p_ never passes end_, and every read checks
// for the end first, as the text need not end in a zero.
class json_scanner {
 public:
  explicit json_scanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool at_end() const { return p_ == end_; }
  const char* position() const { return p_; }
  void rewind(const char* to) { p_ = to; }

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  char peek() const { return p_ == end_ ? '\0' : *p_; }
  void expect(char c) {
    // peek also returns a zero character at the end, so the end is tested separately from a real
    // zero byte in the text.
    if (peek() != c || p_ == end_) throw malformed{};
    ++p_;
  }
  bool consume(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  // Reads a quoted string and returns it with its escapes decoded, leaving the position after the
  // closing quote.
  std::string string() {
    expect('"');
    std::string out;
    for (;;) {
      if (p_ == end_) throw malformed{};
      const char c = *p_++;
      if (c == '"') return out;
      // JSON requires control characters to be escaped. The cast keeps bytes from 0x80 up, which
      // may be negative as char, from being caught here.
      if (static_cast<unsigned char>(c) < 0x20) throw malformed{};
      if (c != '\\') {
        out += c;
        continue;
      }
      if (p_ == end_) throw malformed{};
      switch (*p_++) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u':
          append_utf8(out, code_point());
          break;
        default:
          throw malformed{};
      }
    }
  }

  // Any JSON value, checked but not kept. Iterative, so deep nesting cannot exhaust the stack.
  void skip_value() {
    // The opening brackets of the containers entered so far, innermost last; this takes the place
    // of recursion.
    std::vector<char> open;
    for (;;) {
      skip_space();
      const char c = peek();
      if (c == '{' || c == '[') {
        ++p_;
        skip_space();
        // An empty container is a complete value by itself, so it is never pushed.
        if (consume(c == '{' ? '}' : ']')) {
          if (!after_value(open)) return;
          continue;
        }
        open.push_back(c);
        // In an object a key and colon come before the value, so they are consumed here and the
        // loop always starts at a value.
        if (c == '{') key();
        continue;
      }
      if (c == '"')
        string();
      else if (c == 't')
        literal("true");
      else if (c == 'f')
        literal("false");
      else if (c == 'n')
        literal("null");
      else
        number();
      if (!after_value(open)) return;
    }
  }

  // A JSON integer literal within [0, max]; nullopt (position unchanged) for any other value.
  std::optional<std::uint64_t> whole_number(std::uint64_t max) {
    const char* start = p_;
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return std::nullopt;
    std::uint64_t value = 0;
    // A leading zero must stand alone: in "01" the digit after it is caught by the check below.
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
        value = value * 10 + static_cast<unsigned>(*p_++ - '0');
        // Tested after each digit, so a long number stops early instead of overflowing: with max
        // 255, "256" goes 2, 25, 256 and is refused. With the limits used here, the next
        // multiplication by ten fits easily in 64 bits.
        if (value > max) {
          p_ = start;
          return std::nullopt;
        }
      }
    }
    // A fraction or exponent is refused even if the value is whole, so 1.0 and 1e2 do not count.
    if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E' || (*p_ >= '0' && *p_ <= '9'))) {
      p_ = start;
      return std::nullopt;
    }
    return value;
  }

 private:
  // After a value inside containers: move past "," (and the next key) or the closing bracket.
  // Returns false once the outermost value is complete.
  bool after_value(std::vector<char>& open) {
    // One value can complete several containers. After the 1 in "[[1]]", both brackets are closed
    // in turn, the stack empties and the result is false.
    for (;;) {
      if (open.empty()) return false;
      skip_space();
      if (consume(',')) {
        skip_space();
        if (open.back() == '{') key();
        return true;
      }
      expect(open.back() == '{' ? '}' : ']');
      open.pop_back();
    }
  }

  void key() {
    skip_space();
    string();
    skip_space();
    expect(':');
  }

  void literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::string_view(p_, word.size()) != word)
      throw malformed{};
    p_ += word.size();
  }

  void digits() {
    if (p_ == end_ || *p_ < '0' || *p_ > '9') throw malformed{};
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
  }

  void number() {
    consume('-');
    // After a zero, only a fraction, an exponent or the end of the number may follow.
    if (consume('0')) {
      if (p_ != end_ && *p_ >= '0' && *p_ <= '9') throw malformed{};
    } else {
      digits();
    }
    if (consume('.')) digits();
    if (consume('e') || consume('E')) {
      if (!consume('+')) consume('-');
      digits();
    }
  }

  unsigned hex4() {
    if (end_ - p_ < 4) throw malformed{};
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *p_++;
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<unsigned>(c - 'A' + 10);
      else
        throw malformed{};
    }
    return v;
  }

  unsigned code_point() {
    const unsigned high = hex4();
    if (high < 0xD800 || high > 0xDFFF) return high;
    if (high > 0xDBFF || !consume('\\') || !consume('u')) throw malformed{};
    const unsigned low = hex4();
    if (low < 0xDC00 || low > 0xDFFF) throw malformed{};
    // D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
  }

  // Writes one to four bytes, with the lead byte marking the length and six bits in each following
  // byte: 0xE9 becomes C3 A9.
  static void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  const char* p_;
  const char* end_;
};

// The hot loop: a compact list of small integers. Anything unusual is left to the caller.
bool read_bytes(json_scanner& in, std::vector<std::uint8_t>& out, std::size_t size_hint) {
  const char* start = in.position();
  if (!in.consume('[')) return false;
  out.clear();
  // Each element but the last needs at least a digit and a comma, so half the body size is enough:
  // "[1,2,3,4]" has 9 characters and reserves 5.
  out.reserve(size_hint / 2 + 1);
  in.skip_space();
  if (in.consume(']')) return true;
  for (;;) {
    const auto value = in.whole_number(255);
    if (!value) break;
    out.push_back(static_cast<std::uint8_t>(*value));
    in.skip_space();
    if (in.consume(']')) return true;
    if (!in.consume(',')) break;
    in.skip_space();
  }
  // Going back to the bracket lets the caller run skip_value over the whole value. That tells a
  // valid list with a wrong element, such as [1, 300], from broken JSON, such as [1 2].
  in.rewind(start);
  out.clear();
  return false;
}

enum class state { absent, good, bad, duplicate };

}  // namespace

parsed_arguments parse_image_arguments(std::string_view body) {
  json_scanner in(body);
  image_arguments args;
  state data = state::absent, max = state::absent;
  try {
    in.skip_space();
    in.expect('{');
    in.skip_space();
    if (!in.consume('}')) {
      for (;;) {
        in.skip_space();
        // Compared after decoding, so a key written with escapes counts as the same key and as a
        // duplicate.
        const std::string key = in.string();
        in.skip_space();
        in.expect(':');
        in.skip_space();
        if (key == "data") {
          if (data != state::absent) {
            data = state::duplicate;
            in.skip_value();
          } else if (read_bytes(in, args.data, body.size())) {
            data = state::good;
          } else {
            data = state::bad;
            in.skip_value();
          }
        } else if (key == "maxDimension") {
          // Read before the state is looked at, so that a repeated key's number is consumed too.
          // If it is not a suitable number the position has not moved, and skip_value below passes
          // over it.
          const auto value = in.whole_number(UINT32_MAX);
          if (max != state::absent) {
            max = state::duplicate;
          } else if (value) {
            args.max_dimension = static_cast<std::uint32_t>(*value);
            max = state::good;
          } else {
            max = state::bad;
          }
          if (!value) in.skip_value();
        } else {
          // Unknown keys are ignored, but their values still have to be valid JSON.
          in.skip_value();
        }
        in.skip_space();
        if (in.consume('}')) break;
        // After a comma the loop demands another key, so a trailing comma is malformed.
        in.expect(',');
      }
    }
    in.skip_space();
    // Anything but white space after the object makes the body malformed.
    if (!in.at_end()) return malformed_body{};
  } catch (const malformed&) {
    return malformed_body{};
  }
  auto problem = [](state s, const char* wrong) {
    return s == state::absent ? missing : s == state::duplicate ? duplicate : wrong;
  };
  // If both arguments are at fault, only `data` is reported.
  if (data != state::good) return argument_problem{"data", problem(data, not_bytes)};
  if (max != state::good) return argument_problem{"maxDimension", problem(max, not_u32)};
  return args;
}

}  // namespace lumivox::image
