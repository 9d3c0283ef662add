#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "piece_reader.hpp"
#include "shell/core/invoke.hpp"
#include "shell/core/serial_worker.hpp"

namespace lumivox::image {

// The WebP file's bytes, or the failure's text (then `webp` is empty).
struct process_result {
  std::vector<std::uint8_t> webp;
  std::string error;
  bool ok() const { return error.empty(); }
};

// Decodes `data` by its signature, shrinks it to fit `max_dimension` × `max_dimension` when it
// is larger, and encodes it as lossy WebP. Never throws for bad input.
process_result process_image(std::span<const std::uint8_t> data, std::uint32_t max_dimension);
// The same for a file that arrives in pieces: a JPEG is decoded while its later pieces arrive.
process_result process_image(piece_reader& pieces, std::uint32_t max_dimension);

// `maxDimension` from the call's arguments; throws std::invalid_argument with the bridge's
// argument error when it is missing or not a whole number that fits 32 bits unsigned.
std::uint32_t max_dimension_argument(const shell::request& call);

// The bridge command: the image file's bytes are the raw request body and `maxDimension` comes
// from the arguments header; answers the WebP bytes raw, a failure as its text, or the bridge's
// argument error.
shell::answer process_image_command(const shell::request& call);

// Runs the command off the main thread, one call at a time, answering in the order submitted.
class process_image_worker {
 public:
  void submit(std::shared_ptr<shell::request> call, shell::reply done);

 private:
  shell::serial_worker worker_{"process-image"};
};

}  // namespace lumivox::image
