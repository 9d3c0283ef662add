#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace lumivox::host {

// Where the page finds the maker's service: authentication, account, keys, feedback and
// downloads; the hosted generation endpoint; the sign-up page.
struct service_settings {
  std::string service_base_url;
  std::string generation_service_url;
  std::string sign_up_url;

  nlohmann::json to_json() const;
};

// The release values from the built-in configuration.
service_settings built_in_service_settings();

// "http://127.0.0.1:PORT" or "http://localhost:PORT", with or without a path.
bool is_loopback_http_url(std::string_view url);

// For test builds and the loopback harness only: LUMIVOX_SERVICE_BASE_URL,
// LUMIVOX_GENERATION_SERVICE_URL and LUMIVOX_SIGN_UP_URL replace the values they name, but only
// with a loopback URL, so no setting can send a session token elsewhere.
service_settings with_loopback_overrides(service_settings settings);

}  // namespace lumivox::host
