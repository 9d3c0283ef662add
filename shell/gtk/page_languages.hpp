#pragma once

#include <webkit2/webkit2.h>

namespace lumivox::shell::gtk {

// A session without a language (LANG unset, C or POSIX) reaches WebKit as the language "C" and
// the POSIX collation, which sorts names by code point: "Zulu" before "mike", "Émile" after
// "Zed". Such a session chose no language, so the page gets the plain default one, "en-US",
// whose dates and numbers WebKit already uses there. Any chosen language is left to WebKit.
void set_page_languages(WebKitWebContext* context);

}  // namespace lumivox::shell::gtk
