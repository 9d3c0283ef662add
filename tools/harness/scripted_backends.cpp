/*
 * Dialogs and URL launches are answered at once, inside the call itself, from data held in memory.
 * Each class guards its record with its own mutex and releases it before running the callback.
 */
#include "scripted_backends.hpp"

namespace lumivox::harness {

void scripted_dialogs::show(shell::dialog_request request, shell::dialog_done done) {
  auto filters = nlohmann::json::array();
  for (const auto& filter : request.filters)
    filters.push_back({{"name", filter.name}, {"extensions", filter.extensions}});
  std::vector<std::filesystem::path> answer;
  {
    std::lock_guard lock(mutex_);
    shown_.push_back({{"kind", request.type == shell::dialog_request::kind::open ? "open" : "save"},
                      {"title", request.title},
                      {"filters", std::move(filters)},
                      {"defaultPath", request.default_path},
                      {"multiple", request.multiple},
                      {"directory", request.directory}});
    if (!answers_.empty()) {
      answer = std::move(answers_.front());
      answers_.pop_front();
    }
  }
  // Two paths queued for a single-choice dialog become one: the first is kept, and the second is
  // dropped, not saved for the next dialog.
  if (!request.multiple && answer.size() > 1) answer.resize(1);
  // Runs unlocked, so a callback that calls show() or queue() again can't deadlock on the
  // non-recursive mutex.
  done(std::move(answer));
}

void scripted_dialogs::queue(std::vector<std::filesystem::path> paths) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(paths));
}

nlohmann::json scripted_dialogs::state() const {
  std::lock_guard lock(mutex_);
  // One lock covers both values, so the count matches the list.
  return {{"shown", shown_}, {"queued", answers_.size()}};
}

void recorded_urls::launch(std::string url, launched done) {
  {
    std::lock_guard lock(mutex_);
    opened_.push_back(std::move(url));
  }
  done(std::nullopt);
}

nlohmann::json recorded_urls::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace lumivox::harness
