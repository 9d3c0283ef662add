// Any text as a deep-link URL. A URL that is accepted comes out in a normal form: printable ASCII,
// the same scheme, and read again it gives itself back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/services/deep_link/url_parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumivox::shell;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto scheme = url_scheme(text);
  const auto normal = normalise_plain_url(text);
  if (!normal) return 0;
  if (!scheme || !normal->starts_with(*scheme + ":")) std::abort();
  for (const char c : *normal)
    if (c <= 0x20 || c > 0x7e) {
      // Spaces stay inside an opaque path, a query or a fragment, never at either end.
      if (c != ' ' || normal->back() == ' ') std::abort();
    }
  if (url_scheme(*normal) != scheme) std::abort();
  if (normalise_plain_url(*normal) != normal) std::abort();
  return 0;
}
