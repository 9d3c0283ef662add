#pragma once

#include <string>
#include <string_view>

namespace lumivox::shell {

// The two pieces, one after the other, as one gzip member at the fastest level: large answers
// cross the web view's 8 KiB-at-a-time reads in a fraction of their size, and the page inflates
// them natively.
std::string gzip(std::string_view first, std::string_view second);

}  // namespace lumivox::shell
