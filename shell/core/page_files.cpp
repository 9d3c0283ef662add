/*
 * Answers the page's requests from a table of brotli-compressed files held in memory.
 * serve_page_path turns the request into a plain name, tries it and a few variants through
 * find_page_file, and unpacks the first hit on every request, as no unpacked copy is kept. The
 * content type comes from the entry that answered, not from the path asked for, so a fallback to
 * the start page is sent as HTML.
 */
#include "page_files.hpp"

#include <brotli/decode.h>

#include <stdexcept>

#include "text.hpp"

namespace lumivox::shell {

// The table's seeds and slots must be computed with this same function, so changing a constant or
// a step here makes lookups miss until the table is generated again.
std::uint64_t page_path_hash(std::uint32_t seed, std::string_view path) {
  std::uint64_t hash = 0xcbf29ce484222325ULL ^ (std::uint64_t{seed} * 0x9e3779b97f4a7c15ULL);
  for (const unsigned char byte : path) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  // Final mix so that nearby seeds give unrelated slots.
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdULL;
  hash ^= hash >> 33;
  return hash;
}

const page_file_entry* find_page_file(const page_file_table& table, std::string_view key) {
  if (table.seeds.empty() || table.slots.empty()) return nullptr;
  const auto seed = table.seeds[page_path_hash(0, key) % table.seeds.size()];
  const auto index = table.slots[page_path_hash(seed, key) % table.slots.size()];
  if (index < 0) return nullptr;
  const auto& entry = table.entries[static_cast<std::size_t>(index)];
  // A key that is not in the table can still land on a used slot, so the path itself decides.
  return entry.path == key ? &entry : nullptr;
}

std::string decompress_page_file(const page_file_entry& entry) {
  std::string content(entry.size, '\0');
  std::size_t decoded_size = content.size();
  const auto status =
      BrotliDecoderDecompress(entry.stored.size(), entry.stored.data(), &decoded_size,
                              reinterpret_cast<std::uint8_t*>(content.data()));
  // A result shorter than the recorded size counts as damage too, not only a decoder error.
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != entry.size)
    throw std::runtime_error("damaged page file " + std::string(entry.path));
  return content;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode_lossy(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        // %2F gives 2 * 16 + 15 = 47, a slash; a % without two hex digits after it is kept as it
        // stands.
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    bytes += text[i];
  }
  return repair_utf8(bytes);
}

std::string content_type_for(std::string_view path) {
  const auto dot = path.rfind('.');
  const auto extension = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
  if (extension == "html") return "text/html; charset=utf-8";
  if (extension == "js" || extension == "mjs") return "text/javascript; charset=utf-8";
  if (extension == "css") return "text/css; charset=utf-8";
  if (extension == "json") return "application/json";
  if (extension == "svg") return "image/svg+xml";
  if (extension == "png") return "image/png";
  if (extension == "webp") return "image/webp";
  if (extension == "ico") return "image/x-icon";
  if (extension == "woff2") return "font/woff2";
  if (extension == "txt") return "text/plain; charset=utf-8";
  if (extension == "wasm") return "application/wasm";
  return "application/octet-stream";
}

served_file serve_page_path(const page_file_table& table, std::string_view request_path,
                            void (*debug_log)(std::string_view)) {
  std::string_view raw = request_path;
  // Cut before decoding, so that an escaped %3F stays part of the file name.
  if (const auto query = raw.find_first_of("?#"); query != std::string_view::npos)
    raw = raw.substr(0, query);
  if (raw.ends_with('/')) raw.remove_suffix(1);
  std::string path = percent_decode_lossy(raw);
  if (path.starts_with('/')) path.erase(0, 1);
  if (path.empty()) path = "index.html";

  // /docs/?x=1 has become docs here, which tries docs, docs.html, docs/index.html and then
  // index.html.
  const std::string candidates[] = {path, path + ".html", path + "/index.html", "index.html"};
  for (std::size_t i = 0; i < std::size(candidates); ++i) {
    if (const auto* entry = find_page_file(table, "/" + candidates[i]))
      return {std::string(entry->path), decompress_page_file(*entry),
              content_type_for(entry->path)};
    if (debug_log && i + 1 < std::size(candidates))
      debug_log("Asset `" + candidates[i] + "` not found; fallback to " + candidates[i + 1]);
  }
  throw std::runtime_error("the page has no index.html");
}

}  // namespace lumivox::shell
