#pragma once
// The column-run rule: each vertical run of bright pixels becomes the one pixel at its
// centre, one column at a time, top to bottom.
//
// At each position y of a column (the row just above a possible run): a run starts at row
// y+1 only where (x, y) is exactly 0 and (x, y+1) is not 0. It is counted down while the
// value under examination is above 10 (and y+k < limit); then rows y+1..y+k+2 become 0,
// except row y+k/2, which becomes 255 when k >= 2. A run of L bright pixels ended by a
// value of 10 or less gives k = L+1, so the kept row is the middle one (the upper middle
// when L is even), and the clearing reaches the ending pixel and the two rows below it.
//
// y always moves on by one, also after a run: the scan passes again through what it has
// just rewritten, and a run that starts one or two rows below the end of another loses
// its top rows before it is thinned on its own. Both effects are intended.
//
// Two forms give the same image: the plain one follows the scan pixel by pixel through an
// accessor of the caller's (so that a caller with its own pixel access keeps it), and the
// strip one thins sixteen or thirty-two columns at a time straight on the rows of a view.
#include <cstdint>
#include <functional>

#include "core/image.h"

namespace thinlab {

class ThreadTeam;

// A value above this continues a run; the start of a run needs only a non-zero value.
constexpr int column_run_threshold = 10;

// The plain form. For x in 0..columns-1 and, inside, y in first_position..limit-1: the
// rule above, reading with pixels.get(x, y) (a signed value; anything but exactly 0 above
// a non-zero value starts no run) and writing with pixels.set(x, y, level).
template <class Pixels>
void thin_column_runs_by_pixel(Pixels& pixels, int64_t columns, int64_t first_position,
                               int64_t limit) {
  for (int64_t x = 0; x < columns; ++x) {
    for (int64_t y = first_position; y < limit; ++y) {
      const int a1 = pixels.get(x, y);
      int a2 = pixels.get(x, y + 1);
      if (a1 != 0 || a2 == 0) continue;
      int64_t k = 1;
      while (a2 > column_run_threshold && y + k < limit) {
        a2 = pixels.get(x, y + k + 1);
        ++k;
      }
      // The net result of the run: rows y+1..y+k+2 become 0 except row y+k/2, which
      // becomes 255 (for k = 1 that row is y itself and is not written).
      const int64_t kept_row = y + k / 2;
      for (int64_t row = y + 1; row <= y + k + 2; ++row)
        pixels.set(x, row, row == kept_row ? 255 : 0);
    }
  }
}

// The strip form, on the rows of a view, read from `source` and written to `target` (the
// same size). `target` is either `source` itself (thinned in place) or any other image,
// every pixel of which is then written.
// `row_above` holds the values of the row above row 0 (source.width() of them), or is
// null when that row is background. Every column is thinned; the positions run from the
// row above row 0 to row bound-1, and a run still counted at row `bound` ends there
// whatever that row holds (bound = source.height() leaves every run to end by itself).
// Rows below the view count as 0 and the clearing that would reach them is dropped.
//
// This is the plain form with accessors that read row_above above row 0 and 0 below the
// view, positions -1..bound-1 and limit bound.
void thin_column_run_strips(ConstImageView source, ImageView target, const uint8_t* row_above,
                            int64_t bound);

// thin_column_run_strips of a whole image (no row above, no bound) on up to `threads`
// threads (0: all cores), each taking chunks of rows; the same image for every count.
void thin_column_runs_in_bands(ConstImageView source, ImageView target, int threads);
// The same on the team's threads, which the caller's passes after it go on using.
void thin_column_runs_in_bands(ConstImageView source, ImageView target, ThreadTeam& team);

// thin_column_runs_in_bands in place, on rows that are made first: make_rows(band_rows)
// returns the work that makes each band [first, end) of band_rows rows (the last one
// shorter), which the pass runs on its threads, in the bands of rows that it then thins as
// chunks, every band before any chunk reads a row. So a pass that makes the rows (a
// low-pass) gathers the threads once with this one, and a chunk's rows are mostly still in
// the cache of the core that made them.
//
// When the rows can be made again, remake_columns(x0, x1, into) makes columns [x0, x1) of
// every row into `into` (x1 - x0 wide, as tall as the image) as make_rows makes them. The
// pass then needs no chunk to wait for every other: a chunk is made, started and thinned
// right after one another, while its rows are in the core's cache.
using RowBandWork = std::function<void(int64_t first, int64_t end)>;
using RowBandMaker = std::function<RowBandWork(int64_t band_rows)>;
using ColumnMaker = std::function<void(int64_t x0, int64_t x1, ImageView into)>;
void thin_column_runs_in_bands_as_made(ImageView image, int threads, const RowBandMaker& make_rows,
                                       const ColumnMaker& remake_columns = {});
void thin_column_runs_in_bands_as_made(ImageView image, ThreadTeam& team,
                                       const RowBandMaker& make_rows,
                                       const ColumnMaker& remake_columns = {});

// thin_column_run_strips of a whole image in place (no row above, no bound) on one thread,
// each band of rows made by the caller just before the pass reads it, so that a pass that
// makes the rows (a low-pass) and this one read the image from memory once between them.
// make_rows(end) must leave every row above `end` as the pass is to take it; it is called
// with growing ends, and the pass has then written rows above the last end only.
using RowMaker = std::function<void(int64_t end)>;
void thin_column_runs_as_made(ImageView image, const RowMaker& make_rows);

// The rule along the rows: each row scanned from its right end to its left (place p is
// its pixel width-1-p), with background past both ends, every place of every row. The
// thinned rows are added to `sum` (the same size), 255 at most, as the programs add.
// Sixteen rows at a time, a 16 x 16 block turned in registers, on up to `threads`
// threads (0: all cores).
void add_row_runs_from_the_right(ConstImageView source, ImageView sum, int threads = 1);

}  // namespace thinlab
