#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumivox::shell {

// The page's files, brotli-compressed and compiled in. A two-level perfect hash gives every path
// its own slot: bucket = hash(0, path) % buckets, slot = hash(seed[bucket], path) % slots.
struct page_file_entry {
  std::string_view path;  // "/index.html"
  std::span<const std::uint8_t> stored;
  std::uint64_t size;  // uncompressed
};

struct page_file_table {
  std::span<const std::uint32_t> seeds;
  std::span<const std::int32_t> slots;  // index into entries, -1 for an empty slot
  std::span<const page_file_entry> entries;
  std::span<const std::string_view> script_hashes;  // "'sha256-…'", ordered by path
};

std::uint64_t page_path_hash(std::uint32_t seed, std::string_view path);

// The table generated from the page's build output and linked into the program.
const page_file_table& embedded_page_files();

const page_file_entry* find_page_file(const page_file_table& table, std::string_view key);

// Decompresses one entry; throws std::runtime_error if the stored bytes are damaged.
std::string decompress_page_file(const page_file_entry& entry);

struct served_file {
  std::string path;  // the table key that answered
  std::string content;
  std::string content_type;
};

// Request path to file, with the start-page fallbacks; never fails while "/index.html" exists.
// `debug_log` hears the "Asset … not found; fallback to …" notes.
served_file serve_page_path(const page_file_table& table, std::string_view request_path,
                            void (*debug_log)(std::string_view) = nullptr);

std::string content_type_for(std::string_view path);

std::string percent_decode_lossy(std::string_view text);

}  // namespace lumivox::shell
