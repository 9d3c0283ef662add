#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "shell/core/invoke.hpp"

namespace lumivox::image {

// Images the page sends piece by piece as it reads the file: each is processed as process_image
// does while its later pieces still arrive, so reading a large photo and decoding it overlap.
// Calls may come from any thread.
class image_uploads {
 public:
  // An upload whose next piece has not come within `patience` stops waiting and fails.
  explicit image_uploads(std::chrono::milliseconds patience = std::chrono::seconds(30));
  // Lets every open upload's processing end, so that shutting down waits for no page.
  ~image_uploads();
  image_uploads(const image_uploads&) = delete;
  image_uploads& operator=(const image_uploads&) = delete;

  // "process_image_start" {maxDimension}: answers the new upload's id.
  shell::answer start(const shell::request& call);
  // "process_image_part" {id, index}, a piece as the raw body, its place counted from 0. Pieces
  // may come in any order. Once processing has failed, the pieces still coming are dropped.
  shell::answer part(shell::request& call);
  // "process_image_end" {id, pieces}, once every piece is answered: how many there are; answers
  // as process_image does once they are processed.
  void end(const shell::request& call, shell::reply done);

 private:
  struct upload;
  std::shared_ptr<upload> find(const shell::request& call);

  std::chrono::milliseconds patience_;
  std::mutex mutex_;
  std::unordered_map<std::uint64_t, std::shared_ptr<upload>> open_;
  std::uint64_t next_id_ = 1;
  // One thread per upload: an upload the page abandoned (a reload halfway) waits out its patience
  // without holding up the next one. Finished threads are joined at the next start.
  struct processing {
    std::shared_ptr<std::atomic<bool>> finished;
    std::jthread thread;
  };
  std::vector<processing> processing_;
};

}  // namespace lumivox::image
