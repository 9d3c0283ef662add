/*
 * Supplies the service URLs that the page is told about. They start from the built-in
 * configuration, and with_loopback_overrides lets environment variables replace each one
 * separately, provided the value is a loopback HTTP URL.
 */
#include "service_settings.hpp"

#include <cstdlib>

#include "app_config.hpp"

namespace lumivox::host {

nlohmann::json service_settings::to_json() const {
  return {{"serviceBaseUrl", service_base_url},
          {"generationServiceUrl", generation_service_url},
          {"signUpUrl", sign_up_url}};
}

service_settings built_in_service_settings() {
  return {std::string(config::service_base_url), std::string(config::generation_service_url),
          std::string(config::sign_up_url)};
}

// The prefixes end in the colon, so a longer host name that merely begins with "localhost" does
// not match. After it, "8080" and "8080/v1" pass, while "8080x", "123456" and a missing port fail.
// Requiring '/' or the end also rejects "8080@host", where the real host would follow the '@'.
bool is_loopback_http_url(std::string_view url) {
  for (const std::string_view host : {"http://127.0.0.1:", "http://localhost:"}) {
    if (!url.starts_with(host)) continue;
    auto rest = url.substr(host.size());
    const auto port_end = rest.find_first_not_of("0123456789");
    const auto port = rest.substr(0, port_end);
    if (port.empty() || port.size() > 5) return false;
    rest.remove_prefix(port.size());
    return rest.empty() || rest.front() == '/';
  }
  return false;
}

namespace {

void override_from(const char* variable, std::string& value) {
  const char* given = std::getenv(variable);
  // An unset or refused variable leaves the built-in value in place.
  if (given && is_loopback_http_url(given)) value = given;
}

}  // namespace

service_settings with_loopback_overrides(service_settings settings) {
  override_from("LUMIVOX_SERVICE_BASE_URL", settings.service_base_url);
  override_from("LUMIVOX_GENERATION_SERVICE_URL", settings.generation_service_url);
  override_from("LUMIVOX_SIGN_UP_URL", settings.sign_up_url);
  return settings;
}

}  // namespace lumivox::host
