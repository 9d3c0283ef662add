/*
 * Compresses two pieces of text in one pass without joining them first. Both go through the same
 * zlib stream into one growing string; total_out carries the write position from the first piece
 * to the second, and only the second call ends the member.
 */
#include "gzip.hpp"

#include <zlib.h>

#include <memory>
#include <stdexcept>

namespace lumivox::shell {

namespace {

struct deflate_end {
  void operator()(z_stream* stream) const { deflateEnd(stream); }
};

// Adds `input` to the stream's output, finishing the member when `flush` is Z_FINISH.
void add(z_stream& stream, std::string& out, std::string_view input, int flush) {
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  int status = Z_OK;
  do {
    // Keeps at least 64 KiB free for each deflate call: with 65536 bytes and 10000 used, 55536 are
    // left, so the string grows to 163840. next_out is set again afterwards because resizing may
    // move the buffer.
    if (out.size() - stream.total_out < 64 * 1024)
      out.resize(out.size() + out.size() / 2 + 64 * 1024);
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + stream.total_out);
    stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
    status = deflate(&stream, flush);
    if (status == Z_STREAM_ERROR) throw std::runtime_error("compressing the answer failed");
  } while (stream.avail_in > 0 || (flush == Z_FINISH && status != Z_STREAM_END));
}

}  // namespace

std::string gzip(std::string_view first, std::string_view second) {
  z_stream stream{};
  // 15 window bits and 16 for the gzip wrapper; the default memory level.
  if (deflateInit2(&stream, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("compressing the answer failed");
  std::unique_ptr<z_stream, deflate_end> owned(&stream);
  std::string out((first.size() + second.size()) / 4 + 64 * 1024, '\0');
  add(stream, out, first, Z_NO_FLUSH);
  add(stream, out, second, Z_FINISH);
  out.resize(stream.total_out);
  return out;
}

}  // namespace lumivox::shell
