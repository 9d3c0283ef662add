#include "page_languages.hpp"

#include <glib.h>

#include <string_view>

namespace lumivox::shell::gtk {

namespace {

// "C.UTF-8" names no language either: only the part before codeset and modifier counts.
bool names_no_language(std::string_view locale) {
  const auto language = locale.substr(0, locale.find_first_of(".@"));
  return language.empty() || language == "C" || language == "POSIX";
}

// The session's language as POSIX orders its variables, whether or not its locale is installed.
std::string_view session_locale() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = g_getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

}  // namespace

void set_page_languages(WebKitWebContext* context) {
  if (!names_no_language(session_locale())) return;
  const char* const fallback[] = {"en-US", nullptr};
  webkit_web_context_set_preferred_languages(context, fallback);
}

}  // namespace lumivox::shell::gtk
