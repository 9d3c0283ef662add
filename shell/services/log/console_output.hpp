#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace lumivox::shell {

// Standard output as the log writes it: never blocking. A pipe or terminal nobody reads fills up;
// lines that find no room in a bounded buffer are dropped rather than waited for, whole and in
// order (a line cut short by a full pipe is finished once there is room).
class console_output {
 public:
  // `console` is borrowed and outlives this object.
  console_output(std::FILE* console, std::size_t buffer_limit);
  ~console_output();
  console_output(const console_output&) = delete;
  console_output& operator=(const console_output&) = delete;

  // Buffers the line unless the buffer is full, then writes what the output takes now.
  void add(std::string_view line);
  // Writes what the output takes now.
  void write_some();
  bool has_pending() const { return !pending_.empty(); }

 private:
  // -1 when nothing more can be written now; the count otherwise.
  long write_now(const char* bytes, std::size_t size);

  int fd_ = -1;
  bool own_fd_ = false;  // a non-blocking descriptor of our own onto the same pipe or terminal
  bool is_socket_ = false;
  bool broken_ = false;
  std::size_t buffer_limit_;
  std::string pending_;
};

}  // namespace lumivox::shell
