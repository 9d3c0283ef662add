#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "handover_message.hpp"

namespace lumivox::shell {

// The guard of the first launch: it holds an exclusive lock in a private folder and listens on a
// Unix socket beside it. A later launch of the same user finds the lock taken and hands its
// arguments and working folder over through the socket.
class single_instance {
 public:
  using receiver = std::function<void(handover_message)>;

  // Takes the lock in `folder` and opens the socket; or, when another process holds the lock,
  // hands `message` to it and returns nullptr. Throws std::runtime_error when neither works
  // (the running instance cannot be reached within a few seconds, say).
  static std::unique_ptr<single_instance> acquire_or_hand_over(const std::filesystem::path& folder,
                                                               const handover_message& message);

  // Starts taking hand-overs on a thread of its own; `on_message` runs on that thread. Launches
  // that arrive earlier wait in the socket's queue.
  void start(receiver on_message);

  ~single_instance();
  single_instance(const single_instance&) = delete;
  single_instance& operator=(const single_instance&) = delete;

 private:
  struct impl;
  explicit single_instance(std::unique_ptr<impl> state);
  std::unique_ptr<impl> impl_;
};

}  // namespace lumivox::shell
