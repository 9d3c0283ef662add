#pragma once

#include <string_view>

namespace lumivox::host {

// The 32-pixel PNG of the application icon, compiled in.
std::string_view window_icon_png();

}  // namespace lumivox::host
