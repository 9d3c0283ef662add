#pragma once

#include <deque>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "shell/services/dialog/dialog_backend.hpp"
#include "shell/services/opener/url_launcher.hpp"

namespace lumivox::harness {

// Dialogs answered from a script. Tests queue answers (POST /__harness/dialog); each dialog the
// page opens takes the oldest one, or is cancelled when none is queued, and is recorded with its
// options (GET /__harness/dialog).
class scripted_dialogs final : public shell::dialog_backend {
 public:
  void show(shell::dialog_request request, shell::dialog_done done) override;

  // An empty list answers the next dialog as cancelled.
  void queue(std::vector<std::filesystem::path> paths);

  // {"shown": [{kind, title, filters, defaultPath, multiple, directory}...], "queued": n}
  nlohmann::json state() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::vector<std::filesystem::path>> answers_;
  nlohmann::json shown_ = nlohmann::json::array();
};

// Records the URLs the page had opened instead of starting a browser (GET /__harness/opened-urls).
class recorded_urls final : public shell::url_launcher {
 public:
  void launch(std::string url, launched done) override;
  nlohmann::json opened() const;

 private:
  mutable std::mutex mutex_;
  nlohmann::json opened_ = nlohmann::json::array();
};

}  // namespace lumivox::harness
