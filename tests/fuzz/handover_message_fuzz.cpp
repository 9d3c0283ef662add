// Any bytes as the message a later launch hands over. What is accepted encodes back to the same
// bytes; what is refused is exactly what cannot be a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/services/single_instance/handover_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumivox::shell;
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  const auto message = decode_handover(payload);
  const bool well_formed = !payload.empty() && payload.back() == '\0';
  if (message.has_value() != well_formed) std::abort();
  if (!message) return 0;
  if (encode_handover(*message) != payload) std::abort();
  for (const auto& field : message->arguments)
    if (field.find('\0') != std::string::npos) std::abort();
  if (message->working_folder.find('\0') != std::string::npos) std::abort();
  const auto again = decode_handover(encode_handover(*message));
  if (!again || again->arguments != message->arguments ||
      again->working_folder != message->working_folder)
    std::abort();
  return 0;
}
