/*
 * Opens URLs for the page, but only those the permission scope lets through. The registered
 * command reads the URL and asks url_allowed, which refuses line breaks, NULs and mail attachments
 * before it looks at any scope pattern. A refused URL is answered with an error at once; an
 * accepted one goes to the launcher, whose callback sends the reply later. The command keeps a
 * plain pointer to the dispatcher's permission table, so that table must outlive it.
 */
#include "opener_service.hpp"

#include <strings.h>

#include <string>

#include "shell/core/page_files.hpp"

namespace lumivox::shell {

namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// Some mail programs attach the file a mailto link names; a page must not send local files.
bool names_an_attachment(std::string_view url) {
  if (!starts_with_ignoring_case(url, "mailto:")) return false;
  const auto mark = url.find('?');
  if (mark == std::string_view::npos) return false;
  auto query = url.substr(mark + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto field = query.substr(0, amp);
    // Decoded before comparing, so "%61ttach=x" is caught as attach too. A field without "=" is
    // all name.
    const auto name = percent_decode_lossy(field.substr(0, field.find('=')));
    if (strcasecmp(name.c_str(), "attach") == 0 || strcasecmp(name.c_str(), "attachment") == 0)
      return true;
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return false;
}

// A line break or NUL ends the URL early for some receivers and smuggles the rest in as more.
bool has_line_break_or_nul(std::string_view url) {
  // The length 3 is spelled out because a plain literal would end at its NUL.
  return url.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

bool url_allowed(const permission_table::scope& scope, std::string_view url) {
  if (has_line_break_or_nul(url) || names_an_attachment(url)) return false;
  // Deny comes first, so a URL matching both lists is refused; one matching neither is refused
  // too.
  for (const auto& pattern : scope.deny)
    if (glob_match(pattern, url)) return false;
  for (const auto& pattern : scope.allow)
    if (glob_match(pattern, url)) return true;
  return false;
}

void register_opener_service(dispatcher& bridge, std::shared_ptr<url_launcher> launcher) {
  const auto* table = &bridge.permissions();
  bridge.add_service_command("plugin:opener|open_url",
                             [launcher, table](const std::shared_ptr<request>& call, reply done) {
                               auto url = string_argument(*call, "url");
                               if (!url_allowed(table->opener_scope(), url))
                                 return done(answer::error("Not allowed to open url " + url));
                               launcher->launch(
                                   std::move(url), [done](std::optional<std::string> failure) {
                                     done(failure ? answer::error(*failure) : answer::null());
                                   });
                             });
}

}  // namespace lumivox::shell
