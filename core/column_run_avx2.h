#pragma once
// The strip forms of the column-run rule for each instruction set: AVX2, thirty-two
// columns a strip, for the processors that have it, and SSE2, sixteen, for all.
// thin_column_run_strips picks one; the tests compare them.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/column_run_rule.h"
#include "core/image.h"

namespace thinlab {

constexpr int64_t avx2_strip_width = 32;

// True when the processor runs AVX2 instructions.
bool have_avx2();

// thin_column_run_strips for a source at least avx2_strip_width wide; call only when
// have_avx2().
void thin_column_run_strips_avx2(ConstImageView source, ImageView target, const uint8_t* row_above,
                                 int64_t bound);

// thin_column_run_strips with sixteen columns a strip whatever the processor, for a
// source at least 16 wide.
void thin_column_run_strips_sse2(ConstImageView source, ImageView target, const uint8_t* row_above,
                                 int64_t bound);

// thin_column_runs_as_made with each form's strips; call each only where its
// processor test allows, on an image at least as wide as a strip.
void thin_column_runs_as_made_avx2(ImageView image, const RowMaker& make_rows);
void thin_column_runs_as_made_sse2(ImageView image, const RowMaker& make_rows);

// A whole-image pass (no row above, no bound) in chunks of rows, for threads (see
// column_run_rule.cpp), with the strips of either form. A chunk is started while no chunk
// has written anything: it finds each strip's state at its first row and flags in `far`
// (a flag a strip) the strips it cannot start by itself. Then it thins its rows of the
// strips not flagged in `skip`, touching no other rows but kept pixels above its first
// row, which it adds to `above` as (row, column).
using KeptPixels = std::vector<std::pair<int64_t, int64_t>>;
class ColumnRunChunk {
 public:
  virtual ~ColumnRunChunk() = default;
  virtual void start(std::vector<uint8_t>& far) = 0;
  virtual void thin(const std::vector<uint8_t>& skip, KeptPixels& above) = 0;
  // Then the rows below, to end_row-1, as if they had been the chunk's too.
  virtual void thin_on(int64_t end_row) = 0;
};
// Rows first_row..end_row-1 of `source` into `target` (which may be `source`).
std::unique_ptr<ColumnRunChunk> make_column_run_chunk(ConstImageView source, ImageView target,
                                                      int64_t first_row, int64_t end_row);
// The same with AVX2 strips; call only when have_avx2().
std::unique_ptr<ColumnRunChunk> make_column_run_chunk_avx2(ConstImageView source, ImageView target,
                                                           int64_t first_row, int64_t end_row);
// The strips' width: a strip s covers columns s*width..s*width+width-1, the last one (when
// the source's width is no multiple of it) the last `width` columns.
int64_t column_run_strip_width(ConstImageView source);

}  // namespace thinlab
