#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumivox::shell {

// The scheme of `text` in lower case, when it starts like a URL ("scheme:").
std::optional<std::string> url_scheme(std::string_view text);

// Parses `text` as an absolute URL of a scheme without special rules (not http, file, ...), as
// the WHATWG URL standard does, and returns its serialised, normalised form; nullopt when it is
// no such URL. IPv6 hosts are not accepted.
std::optional<std::string> normalise_plain_url(std::string_view text);

}  // namespace lumivox::shell
