/*
 * Handles an image sent whole in one request: the body and maxDimension are checked before any
 * decoding, and the worker runs this off the caller's thread. The upload start uses the same
 * maxDimension check.
 */
#include <limits>
#include <stdexcept>

#include "process_image.hpp"

namespace lumivox::image {

namespace {

constexpr const char* not_u32 = "expected a whole number from 0 to 4294967295";

}  // namespace

std::uint32_t max_dimension_argument(const shell::request& call) {
  const auto& args = call.args();
  const auto found = args.find("maxDimension");
  if (found == args.end())
    throw std::invalid_argument(
        shell::argument_error(call.command, "maxDimension", "missing required key maxDimension"));
  // The type is tested first because get would throw a JSON error, not std::invalid_argument, on a
  // string. Negative numbers and fractions fail here, as does 4294967296, while 0 passes.
  if (!found->is_number_unsigned() ||
      found->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
    throw std::invalid_argument(shell::argument_error(call.command, "maxDimension", not_u32));
  return static_cast<std::uint32_t>(found->get<std::uint64_t>());
}

shell::answer process_image_command(const shell::request& call) {
  if (!call.raw_body)
    return shell::answer::error(shell::argument_error(
        call.command, "data", "expected the image file's bytes as the request body"));
  std::uint32_t max_dimension = 0;
  try {
    max_dimension = max_dimension_argument(call);
  } catch (const std::invalid_argument& error) {
    return shell::answer::error(error.what());
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(call.body.data());
  process_result result = process_image({bytes, call.body.size()}, max_dimension);
  if (!result.ok()) return shell::answer::error(result.error);
  return shell::answer::bytes(result.webp);
}

void process_image_worker::submit(std::shared_ptr<shell::request> call, shell::reply done) {
  // The closure shares ownership of the request, so the body that process_image reads in place
  // lives until the answer is given.
  worker_.post(
      [call = std::move(call), done = std::move(done)] { done(process_image_command(*call)); });
}

}  // namespace lumivox::image
