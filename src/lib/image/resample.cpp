#include "resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace lumivox::image {
namespace {

float catmull_rom(float x) {
  x = std::fabs(x);
  if (x < 1.0f) return (1.5f * x - 2.5f) * x * x + 1.0f;
  if (x < 2.0f) return ((-0.5f * x + 2.5f) * x - 4.0f) * x + 2.0f;
  return 0.0f;
}

// For each output position: the first source index and the normalised weights from there.
struct axis_weights {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> offset;  // into `weights`
  std::vector<std::uint32_t> count;
  std::vector<float> weights;
  std::uint32_t max_count = 0;
};

double support_of(std::uint32_t source, std::uint32_t target) {
  const double scale = double(source) / target;
  return 2.0 * std::max(1.0, scale);  // the kernel widens when shrinking
}

// The most source positions one output position can draw on.
std::uint64_t most_taps(std::uint32_t source, std::uint32_t target) {
  const auto window = static_cast<std::uint64_t>(std::ceil(2.0 * support_of(source, target))) + 2;
  return std::min<std::uint64_t>(window, source);
}

// What make_weights allocates at most, the taps it works in included.
std::uint64_t weights_bytes(std::uint32_t source, std::uint32_t target) {
  const std::uint64_t taps = most_taps(source, target);
  return checked_size(target, 3 * sizeof(std::uint32_t)) +
         checked_size(target, taps, sizeof(float)) + checked_size(taps, sizeof(float));
}

axis_weights make_weights(std::uint32_t source, std::uint32_t target) {
  axis_weights w;
  const double scale = double(source) / target;
  const double filter_scale = std::max(1.0, scale);
  const double support = support_of(source, target);
  w.weights.reserve(static_cast<std::size_t>(std::uint64_t{target} * most_taps(source, target)));
  w.first.resize(target);
  w.offset.resize(target);
  w.count.resize(target);
  std::vector<float> taps;
  for (std::uint32_t i = 0; i < target; ++i) {
    const double center = (i + 0.5) * scale;
    auto left = static_cast<std::int64_t>(std::floor(center - support));
    auto right = static_cast<std::int64_t>(std::ceil(center + support));
    left = std::max<std::int64_t>(left, 0);
    right = std::min<std::int64_t>(right, source);
    taps.clear();
    double sum = 0;
    for (std::int64_t j = left; j < right; ++j) {
      const float v = catmull_rom(static_cast<float>((j + 0.5 - center) / filter_scale));
      taps.push_back(v);
      sum += v;
    }
    // Trim zero taps at both ends; the sum is positive since the centre tap always counts.
    std::size_t begin = 0, end = taps.size();
    while (begin + 1 < end && taps[begin] == 0.0f) ++begin;
    while (end > begin + 1 && taps[end - 1] == 0.0f) --end;
    w.first[i] = static_cast<std::uint32_t>(left + static_cast<std::int64_t>(begin));
    w.offset[i] = static_cast<std::uint32_t>(w.weights.size());
    w.count[i] = static_cast<std::uint32_t>(end - begin);
    for (std::size_t k = begin; k < end; ++k)
      w.weights.push_back(sum != 0 ? static_cast<float>(taps[k] / sum) : 0.0f);
    w.max_count = std::max(w.max_count, w.count[i]);
  }
  return w;
}

// Pixels are widened to four floats (unused channels zero) so the inner loops vectorise.
struct layout {
  std::size_t channels;
  std::size_t depth;  // bytes per channel
  bool alpha;
  float max;  // full scale of a channel; 1 for floats
};

layout layout_of(pixel_type type) {
  const std::size_t depth = bytes_per_channel(type);
  return {channel_count(type), depth, has_alpha(type),
          depth == 1   ? 255.0f
          : depth == 2 ? 65535.0f
                       : 1.0f};
}

void load_row(const decoded_image& image, const layout& l, std::uint32_t y, float* out) {
  const std::size_t n = std::size_t{image.width} * l.channels;
  const std::uint8_t* row = image.pixels.data() + y * n * l.depth;
  for (std::size_t x = 0; x < image.width; ++x, out += 4) {
    float v[4] = {0, 0, 0, 0};
    for (std::size_t c = 0; c < l.channels; ++c) {
      const std::size_t i = x * l.channels + c;
      if (l.depth == 1) {
        v[c] = row[i];
      } else if (l.depth == 2) {
        std::uint16_t s;
        std::memcpy(&s, row + i * 2, 2);
        v[c] = s;
      } else {
        std::memcpy(&v[c], row + i * 4, 4);
      }
    }
    if (l.alpha) {
      const float a = v[l.channels - 1] / l.max;
      for (std::size_t c = 0; c + 1 < l.channels; ++c) v[c] *= a;
    }
    std::memcpy(out, v, sizeof v);
  }
}

void store_row(const float* in, const layout& l, std::uint32_t width, std::uint8_t* row) {
  for (std::size_t x = 0; x < width; ++x, in += 4) {
    float v[4];
    std::memcpy(v, in, sizeof v);
    if (l.alpha) {
      float& a = v[l.channels - 1];
      if (l.depth < 4) a = std::clamp(a, 0.0f, l.max);
      const float scale = a > 0 ? l.max / a : 0.0f;
      for (std::size_t c = 0; c + 1 < l.channels; ++c) v[c] *= scale;
    }
    for (std::size_t c = 0; c < l.channels; ++c) {
      const std::size_t i = x * l.channels + c;
      if (l.depth == 4) {
        std::memcpy(row + i * 4, &v[c], 4);
        continue;
      }
      const float clamped = std::clamp(v[c], 0.0f, l.max) + 0.5f;
      if (l.depth == 1) {
        row[i] = static_cast<std::uint8_t>(clamped);
      } else {
        const auto s = static_cast<std::uint16_t>(clamped);
        std::memcpy(row + i * 2, &s, 2);
      }
    }
  }
}

void filter_row(const float* in, const axis_weights& w, std::uint32_t width, float* out) {
  for (std::uint32_t x = 0; x < width; ++x, out += 4) {
    const float* weights = &w.weights[w.offset[x]];
    const float* src = in + std::size_t{w.first[x]} * 4;
    float acc[4] = {0, 0, 0, 0};
    for (std::uint32_t k = 0; k < w.count[x]; ++k, src += 4)
      for (int c = 0; c < 4; ++c) acc[c] += src[c] * weights[k];
    std::memcpy(out, acc, sizeof acc);
  }
}

// Output rows [first_row, last_row): source rows are filtered across once each, kept in a ring
// as tall as the widest vertical window, then combined down.
void resample_rows(const decoded_image& source, decoded_image& target, const layout& l,
                   const axis_weights& across, const axis_weights& down, std::uint32_t first_row,
                   std::uint32_t last_row) {
  const std::size_t wide = std::size_t{target.width} * 4;
  std::vector<float> loaded(std::size_t{source.width} * 4);
  std::vector<float> ring(wide * down.max_count);
  std::vector<float> sum(wide);
  const std::size_t out_stride = std::size_t{target.width} * l.channels * l.depth;
  std::int64_t next = -1;  // next source row to filter; -1 before the first
  for (std::uint32_t y = first_row; y < last_row; ++y) {
    const std::uint32_t from = down.first[y], count = down.count[y];
    if (next < static_cast<std::int64_t>(from)) next = from;
    for (; next < static_cast<std::int64_t>(from) + count; ++next) {
      load_row(source, l, static_cast<std::uint32_t>(next), loaded.data());
      filter_row(loaded.data(), across, target.width,
                 &ring[(static_cast<std::size_t>(next) % down.max_count) * wide]);
    }
    std::fill(sum.begin(), sum.end(), 0.0f);
    const float* weights = &down.weights[down.offset[y]];
    for (std::uint32_t k = 0; k < count; ++k) {
      const float* row = &ring[((from + k) % down.max_count) * wide];
      const float weight = weights[k];
      for (std::size_t i = 0; i < wide; ++i) sum[i] += row[i] * weight;
    }
    store_row(sum.data(), l, target.width, target.pixels.data() + y * out_stride);
  }
}

}  // namespace

decoded_image resample(const decoded_image& source, image_size size) {
  allowance budget;
  return resample(source, size, budget);
}

decoded_image resample(const decoded_image& source, image_size size, allowance& budget) {
  // Bands of output rows on separate threads; a band re-filters at most a window of source rows.
  const std::uint64_t work = std::uint64_t{source.height} * size.width;
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const auto bands = static_cast<std::uint32_t>(
      std::clamp<std::uint64_t>(work / (1u << 18), 1, std::min({hardware, 8u, size.height})));

  // A very long, thin image shrinks with a very wide kernel: its tables and rows can outgrow the
  // pixels many times over, so all of it is counted before anything is allocated.
  const std::uint64_t wide = checked_size(size.width, 4, sizeof(float));
  const std::uint64_t band_bytes = checked_size(source.width, 4, sizeof(float)) +
                                   checked_size(wide, most_taps(source.height, size.height)) + wide;
  budget.reserve(checked_size(size.width, size.height, bytes_per_pixel(source.type)));
  budget.reserve(weights_bytes(source.width, size.width));
  budget.reserve(weights_bytes(source.height, size.height));
  budget.reserve(checked_size(band_bytes, bands));

  const layout l = layout_of(source.type);
  decoded_image target;
  target.width = size.width;
  target.height = size.height;
  target.type = source.type;
  target.pixels.resize(std::size_t{size.width} * size.height * bytes_per_pixel(source.type));
  const axis_weights across = make_weights(source.width, size.width);
  const axis_weights down = make_weights(source.height, size.height);
  std::vector<std::jthread> workers;
  auto band = [&](std::uint32_t b) {
    resample_rows(source, target, l, across, down,
                  static_cast<std::uint32_t>(std::uint64_t{size.height} * b / bands),
                  static_cast<std::uint32_t>(std::uint64_t{size.height} * (b + 1) / bands));
  };
  for (std::uint32_t b = 1; b < bands; ++b) {
    try {
      workers.emplace_back(band, b);
    } catch (const std::system_error&) {
      band(b);  // no thread to spare: do it here
    }
  }
  band(0);
  return target;
}

}  // namespace lumivox::image
