#include <stdexcept>

#include "image_arguments.hpp"
#include "process_image.hpp"

namespace lumivox::image {

shell::answer process_image_command(const shell::request& call) {
  parsed_arguments parsed = parse_image_arguments(call.body);
  if (std::holds_alternative<malformed_body>(parsed)) {
    // Not a JSON object: answer as the bridge does for every command.
    try {
      call.args();
    } catch (const std::invalid_argument& e) {
      return shell::answer::error(e.what());
    }
    parsed = argument_problem{"data", "missing required key"};
  }
  if (const auto* problem = std::get_if<argument_problem>(&parsed))
    return shell::answer::error(
        shell::argument_error(call.command, problem->argument, problem->problem));

  const auto& args = std::get<image_arguments>(parsed);
  process_result result = process_image(args.data, args.max_dimension);
  if (!result.ok()) return shell::answer::error(result.error);
  return shell::answer::bytes(result.webp);
}

void process_image_worker::submit(std::shared_ptr<shell::request> call, shell::reply done) {
  worker_.post(
      [call = std::move(call), done = std::move(done)] { done(process_image_command(*call)); });
}

}  // namespace lumivox::image
