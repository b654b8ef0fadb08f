#pragma once
// rawpeel's buffer: 262,144 bytes of a headerless file, one byte a pixel, read as 1,024
// rows of 256 bytes (byte (x, y) at offset y * 256 + x), four 256 x 256 blocks on top of
// one another. A byte counts as a set pixel when its lowest bit is set.
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <vector>

namespace rawpeel {

constexpr int row_width = 256;
constexpr int block_rows = 256;
constexpr int block_count = 4;
constexpr std::size_t block_size = std::size_t{row_width} * block_rows;  // 65,536
constexpr std::size_t buffer_size = block_size * block_count;            // 262,144

// The bytes as stored; their signedness never matters, only the lowest bit is read.
using RawBuffer = std::span<uint8_t, buffer_size>;
using ConstRawBuffer = std::span<const uint8_t, buffer_size>;

// The zero-filled buffer, or nothing when the memory cannot be had.
inline std::optional<std::vector<uint8_t>> allocate_buffer() {
  try {
    return std::vector<uint8_t>(buffer_size, 0);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// A stored byte as the thinning and the drawing read it: 1 set, 0 clear.
constexpr int8_t pixel_value(uint8_t stored) { return static_cast<int8_t>(stored & 1); }

}  // namespace rawpeel
