#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/core/dispatcher.hpp"

namespace lumivox::shell {

// The operating system's credential store: the Secret Service over D-Bus, through libsecret.
// Entries carry our own schema and one attribute, the entry name. Values never reach a log or an
// error text. Every call runs on the store's own thread; one that gets no answer in time (no
// Secret Service on the bus, or a keyring waiting for a password nobody types) fails instead of
// hanging.
class secret_store {
 public:
  struct settings {
    std::string schema_name;   // e.g. "com.lumivox.Lumivox.Secret"
    std::string label_prefix;  // what keyring managers show before the entry name
    // Long enough to type a password when the desktop asks to unlock the keyring.
    std::chrono::milliseconds timeout{30000};
  };

  // `value` for get (nothing when there is no such entry); `failure` when the call failed.
  struct outcome {
    std::optional<std::string> value;
    std::optional<std::string> failure;
  };
  using finished = std::function<void(outcome)>;

  explicit secret_store(settings options);
  ~secret_store();
  secret_store(const secret_store&) = delete;
  secret_store& operator=(const secret_store&) = delete;

  // Each calls `done` once, on the store's thread. Storing replaces an entry of that name;
  // removing an entry that does not exist succeeds.
  void set(std::string name, std::string value, finished done);
  void get(std::string name, finished done);
  void remove(std::string name, finished done);

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

// Texts the commands fail with when nothing answers on the bus.
inline constexpr std::string_view no_secret_service = "no Secret Service answered";
// A store that is there but does not answer in time (a locked keyring) is no missing store: a
// caller that took it for one would read a stored key as none.
inline constexpr std::string_view credential_store_timed_out =
    "the credential store did not answer";

// Own commands, outside the permission table:
//   secret_set {name, value} -> null; secret_get {name} -> the value or null;
//   secret_delete {name} -> null.
void register_secret_commands(dispatcher& bridge, std::shared_ptr<secret_store> store);

}  // namespace lumivox::shell
