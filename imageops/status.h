#pragma once
// The status codes that every image operation returns; 0 is success throughout.
#include <cstdint>

namespace status {
constexpr int16_t ok = 0;
constexpr int16_t bad_area = -1;        // area check failed, or a position off the buffer/screen
constexpr int16_t write_failed = -3;    // a file could not be written whole (it is removed)
constexpr int16_t cannot_open = -4;     // a file cannot be opened for reading
constexpr int16_t bad_argument = -5;    // a level, factor or divisor out of range
constexpr int16_t not_tiff = -6;        // not a TIFF of a supported kind
constexpr int16_t cannot_read = -7;     // unreadable file, or a tag directory too large
constexpr int16_t unsupported = -9;     // TIFF compression or bits per sample not supported
constexpr int16_t cannot_create = -10;  // a file cannot be created for writing
constexpr int16_t not_flat = -12;       // histogram equalisation stopped without a flat result
constexpr int16_t no_memory = -14;      // memory cannot be had; also a refused video mode
constexpr int16_t not_pcx = -16;
constexpr int16_t not_gif = -17;
constexpr int16_t board_not_answering = -20;  // the frame grabber did not answer a wait in time
}  // namespace status
