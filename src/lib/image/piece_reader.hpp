#pragma once

#include <string>

namespace lumivox::image {

// A file's bytes as they arrive, one piece after another.
class piece_reader {
 public:
  virtual ~piece_reader() = default;
  // Waits for the next piece; false at the end of the file or once the bytes stopped coming.
  virtual bool next(std::string& piece) = 0;
};

}  // namespace lumivox::image
