#pragma once
// A mask's cells as bits, 64 a word, for in-place 3 x 3 passes run by many threads at once.
//
// Bit i of word w of a row is the cell at column 64 w + i. Every row has a clear word left
// and right of it, and the image a clear row above and below, so that a window at the
// image's edge reads background without a test. As bits a row's cells take an eighth of
// the cache lines they take as bytes: less to fetch a pass, and less passed from core to
// core when the tiles of a wavefront hand rows to each other.
//
// A word may be read by one thread while another writes it: a piece of a row shares its
// end words with the pieces beside it. So every access to a word while passes run is
// atomic, relaxed: a plain load or store. A clear is a load and a store, not one atomic
// AND (which costs tens of cycles): it suffices where no two threads write the same word
// at once, as with the wavefront's tiles, whose pieces of one row that run at the same
// time lie at least a whole tile, 64 columns or more, apart.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/image.h"

namespace thinlab {

class CellBits {
 public:
  CellBits(int64_t width, int64_t height)
      : words_((width + 63) / 64 + 2),
        words_of_(std::make_unique_for_overwrite<uint64_t[]>(
            static_cast<size_t>(words_ * (height + 2)))) {
    std::fill_n(row(-1) - 1, words_, uint64_t{0});
    std::fill_n(row(height) - 1, words_, uint64_t{0});
  }

  // Row y's words from column 0 on, y from -1 to the height; word -1 and the word after
  // the last are clear.
  uint64_t* row(int64_t y) const { return words_of_.get() + (y + 1) * words_ + 1; }

  static uint64_t load(uint64_t& word) {
    return std::atomic_ref<uint64_t>(word).load(std::memory_order_relaxed);
  }
  static void store(uint64_t& word, uint64_t bits) {
    std::atomic_ref<uint64_t>(word).store(bits, std::memory_order_relaxed);
  }
  // Clears `bits` of a word that no other thread writes meanwhile; the others may read it.
  static void clear(uint64_t& word, uint64_t bits) {
    const std::atomic_ref<uint64_t> shared(word);
    shared.store(shared.load(std::memory_order_relaxed) & ~bits, std::memory_order_relaxed);
  }
  // The 64 cells of a row from `column` (-1 or more) on, bit 0 the cell at `column`.
  static uint64_t window(uint64_t* cells, int64_t column) {
    const int64_t word = column >> 6;
    const int shift = static_cast<int>(column & 63);
    const uint64_t low = load(cells[word]);
    return shift == 0 ? low : low >> shift | load(cells[word + 1]) << (64 - shift);
  }

  // Row y's cells from an image of this size, any nonzero value set. Rows run on their
  // own threads while passes run on rows nearby, so every word is stored whole.
  void pack(ConstImageView image, int64_t y) const {
    const int64_t width = image.width();
    const uint8_t* cells = image.row(y);
    uint64_t* words = row(y);
    store(words[-1], 0);
    store(words[words_ - 2], 0);
    int64_t x = 0;
    for (; x + 64 <= width; x += 64) store(words[x / 64], set_bits(cells + x));
    if (x < width) {
      uint64_t bits = 0;
      for (int64_t i = 0; x + i < width; ++i) bits |= static_cast<uint64_t>(cells[x + i] != 0) << i;
      store(words[x / 64], bits);
    }
  }

  // Row y's cells into an image of this size, 255 set and 0 clear, every pixel written.
  void unpack(ImageView image, int64_t y) const {
    const int64_t width = image.width();
    uint8_t* cells = image.row(y);
    uint64_t* words = row(y);
    int64_t x = 0;
    for (; x + 64 <= width; x += 64) {
      const uint64_t word = load(words[x / 64]);
      // Most words of a drawing are background.
      if (word == 0) {
        std::memset(cells + x, 0, 64);
        continue;
      }
      for (int part = 0; part < 8; ++part) {
        const uint64_t eight = bytes_of[(word >> (8 * part)) & 0xFF];
        std::memcpy(cells + x + 8 * part, &eight, sizeof eight);
      }
    }
    for (; x < width; ++x) cells[x] = (load(words[x / 64]) >> (x & 63) & 1) != 0 ? 255 : 0;
  }

 private:
  // Bit i set where cells[i] is nonzero, for the 64 cells from `cells` on.
  static uint64_t set_bits(const uint8_t* cells) {
    uint64_t bits = 0;
#if defined(__SSE2__)
    for (int part = 0; part < 4; ++part) {
      const __m128i loaded = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + 16 * part));
      const auto clear =
          static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(loaded, _mm_setzero_si128())));
      bits |= static_cast<uint64_t>(static_cast<uint16_t>(~clear)) << (16 * part);
    }
#else
    for (int i = 0; i < 64; ++i) bits |= static_cast<uint64_t>(cells[i] != 0) << i;
#endif
    return bits;
  }

  // By eight bits, the eight bytes they stand for: 0xFF for a set bit, 0 for a clear one.
  static constexpr std::array<uint64_t, 256> bytes_of = [] {
    std::array<uint64_t, 256> table{};
    for (unsigned bits = 0; bits < 256; ++bits)
      for (int i = 0; i < 8; ++i)
        if ((bits >> i & 1) != 0) table[bits] |= uint64_t{0xFF} << (8 * i);
    return table;
  }();

  int64_t words_;
  std::unique_ptr<uint64_t[]> words_of_;
};

}  // namespace thinlab
