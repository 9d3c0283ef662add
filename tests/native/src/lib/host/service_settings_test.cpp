#include "host/service_settings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app_config.hpp"

namespace {

using lumivox::host::built_in_service_settings;
using lumivox::host::is_loopback_http_url;
using lumivox::host::with_loopback_overrides;

TEST(service_settings, release_values_come_from_the_built_in_configuration) {
  const auto settings = built_in_service_settings();
  EXPECT_EQ(settings.service_base_url, lumivox::config::service_base_url);
  EXPECT_TRUE(settings.service_base_url.starts_with("https://"));
  EXPECT_TRUE(settings.generation_service_url.starts_with("https://"));
  EXPECT_TRUE(settings.sign_up_url.starts_with("https://"));
  EXPECT_EQ(settings.to_json().dump(),
            nlohmann::json({{"serviceBaseUrl", settings.service_base_url},
                            {"generationServiceUrl", settings.generation_service_url},
                            {"signUpUrl", settings.sign_up_url}})
                .dump());
}

TEST(service_settings, accepts_only_loopback_http_urls) {
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:4100", true},
      {"http://127.0.0.1:4100/v1", true},
      {"http://localhost:80/", true},
      {"http://127.0.0.1", false},
      {"http://127.0.0.1:", false},
      {"http://127.0.0.1:123456", false},
      {"http://127.0.0.1:80@example.com/", false},
      {"http://127.0.0.1.example.com:80/", false},
      {"https://hub.example.com", false},
      {"http://example.com:80", false},
      {"", false},
  };
  for (const auto& [url, loopback] : cases) EXPECT_EQ(is_loopback_http_url(url), loopback) << url;
}

TEST(service_settings, environment_replaces_values_only_with_loopback_urls) {
  setenv("LUMIVOX_SERVICE_BASE_URL", "http://127.0.0.1:4100", 1);
  setenv("LUMIVOX_GENERATION_SERVICE_URL", "https://elsewhere.example.com/v1", 1);
  unsetenv("LUMIVOX_SIGN_UP_URL");
  const auto settings = with_loopback_overrides(built_in_service_settings());
  unsetenv("LUMIVOX_SERVICE_BASE_URL");
  unsetenv("LUMIVOX_GENERATION_SERVICE_URL");
  EXPECT_EQ(settings.service_base_url, "http://127.0.0.1:4100");
  EXPECT_EQ(settings.generation_service_url, lumivox::config::generation_service_url);
  EXPECT_EQ(settings.sign_up_url, lumivox::config::sign_up_url);
}

}  // namespace
