#pragma once
// Threads for the schemes and the preprocessing, by row bands and by a wavefront: the one
// place the library meets the thread library.
//
// Rows (or any other run of items) are cut into bands whose bounds depend on the number of
// rows alone, never on the number of threads, and each band is handed whole to one call of
// the work. So work whose result could depend on where a band starts or ends (per-band
// lists, sums, state carried down a band) still gives the same result for every thread
// count. Which thread runs a band, and in what order bands run, is not fixed: work must
// not let one band read what another band of the same call writes.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace thinlab {

// The threads that `threads` stands for: itself when positive, all cores when 0.
int thread_count(int threads);

// The height of every band of `rows` rows but the last, which may be shorter; at least
// min_rows (and 1). Band b covers [b * height, min(rows, (b + 1) * height)).
int64_t band_height(int64_t rows, int64_t min_rows = 1);
// The number of bands of `rows` rows: rows / band_height rounded up (0 for no rows).
int64_t band_count(int64_t rows, int64_t min_rows = 1);

// Calls work(first, end) once for each band [first, end) of [0, rows), as band_height
// cuts them, on up to thread_count(threads) threads (no more than the cores); returns
// when every band is done. With one thread the bands run in order on the calling thread.
// An exception thrown by the work reaches the caller (other bands may or may not run).
using BandWork = std::function<void(int64_t first, int64_t end)>;
void for_each_band(int64_t rows, int threads, const BandWork& work, int64_t min_rows = 1);

// Threads kept for many calls of for_each_band: gathering threads costs tens of
// microseconds a call, which an iterative scheme with many light passes should pay once.
// Its for_each_band is the function above; use it from one thread at a time.
class ThreadTeam {
 public:
  explicit ThreadTeam(int threads);  // 0: all cores
  ~ThreadTeam();
  ThreadTeam(const ThreadTeam&) = delete;
  ThreadTeam& operator=(const ThreadTeam&) = delete;

  int size() const { return size_; }
  void for_each_band(int64_t rows, const BandWork& work, int64_t min_rows = 1);
  // Runs work() once on each of up to size() threads at once, the caller among them, and
  // returns when every run has returned. The threads come as the thread library brings
  // them, some late and some maybe not at all, and one thread may run the work twice in a
  // row: work shared this way hands itself out and never waits for a number of threads.
  void on_every_thread(const std::function<void()>& work);

  // A wavefront for in-place 3 x 3 scans, over tiles of rows. A tile is a run of rows,
  // each row's piece of columns as piece_first(y) and piece_end(y) give them: each row of
  // a tile begins and ends one column left of the row above it (but at column 0 and at
  // the row's end where the tile touches them).
  struct Tile {
    int64_t first_row, end_row;
    int64_t first, end;  // the first row's piece
    int64_t columns;
    bool at_left, at_right;  // the tile holds the rows' first or last column
    int64_t chunk, chunks;   // the tile's place in its rows, of how many (the same every
                             // scan of the same rows, columns and team)
    int64_t piece_first(int64_t y) const { return at_left ? 0 : first - (y - first_row); }
    int64_t piece_end(int64_t y) const { return at_right ? columns : end - (y - first_row); }
  };
  // Calls work(tile) for tiles of [0, rows) x [0, columns): every column of every row in
  // exactly one tile's piece, a row's pieces left to right, a tile's rows top to bottom,
  // each piece only when row y - 1 is done through column piece_end(y) (inclusive) and
  // row y + 1 not yet come to column piece_first(y) - 1. A scan whose centre (x, y) reads
  // rows y - 1 to y + 1, columns x - 1 to x + 1, and writes only the centre so reads
  // exactly what one raster scan (row by row, each left to right) reads, and gives its
  // result, while tiles of many rows run at once. With one thread, or an image too small
  // to share, the one tile is the whole image. An exception from the work stops the scan
  // and reaches the caller.
  using TileWork = std::function<void(const Tile& tile)>;
  void for_each_tile_behind(int64_t rows, int64_t columns, const TileWork& work);
  // Scans one after another over the same tiles, overlapped: work(scan, tile) for scans
  // 0 to scans - 1, each scan's tiles as above, and a tile of scan s + 1 only when scan s
  // is done with the tile one block down and one chunk right of it (the last block or
  // chunk where there is none) and so with every tile before that in its order. Scan
  // s + 1 then comes to a cell only when scan s is done with the rows up to the next one
  // through the column after next, so with every window that reads the cell: in-place
  // 3 x 3 scans, each reading what the one before left, give what they give one after
  // another, without the wait for each scan's last tile before the next one's first.
  // Tiles that run at the same time and hold pieces of one row lie at least a whole tile
  // apart, and every tile but a row's last is 64 columns wide or more: work that writes
  // a row's cells by words of up to 64 never writes a word another tile writes meanwhile.
  using ScanTileWork = std::function<void(int scan, const Tile& tile)>;
  void for_each_tile_behind(int scans, int64_t rows, int64_t columns, const ScanTileWork& work);
  // The same with work on whole rows around the scans, for scans on cells made from
  // another form of the image and written back to it: before(first_row, end_row) once for
  // each block of the tiles' rows, any number at once, and a tile of scan 0 only once
  // `before` is done with its block and the next; after(first_row, end_row) once for each
  // block when the last scan is done with every tile of it and of the next. Rows of
  // `before` and `after` take the threads that the wavefront's slope leaves without a
  // tile, at its start and its end, rather than a pass over the image of their own.
  using RowsWork = std::function<void(int64_t first_row, int64_t end_row)>;
  void for_each_tile_behind(int scans, int64_t rows, int64_t columns, const ScanTileWork& work,
                            const RowsWork& before, const RowsWork& after);
  // The tiles' `chunks` of a scan of rows x columns, or of `scans` overlapped ones.
  int64_t tiles_across(int64_t rows, int64_t columns, int scans = 1) const;

  // The same, a row's piece at a time: work(y, first, end) for each piece [first, end).
  using PieceWork = std::function<void(int64_t y, int64_t first, int64_t end)>;
  void for_each_row_behind(int64_t rows, int64_t columns, const PieceWork& work);

 private:
  struct Arena;
  // The wavefront's tiles for rows x columns, of `scans` overlapped scans: side x side,
  // blocks down and chunks across; 0 blocks for one tile of the whole image.
  struct Tiling {
    int64_t side, blocks, chunks;
  };
  Tiling tiling(int64_t rows, int64_t columns, int scans) const;
  int size_;
  std::unique_ptr<Arena> arena_;  // none for one thread
};

// The team a call works on: the caller's `given` one when there is one, else a team of
// `threads` made for the call (and let go with this).
class TeamForCall {
 public:
  TeamForCall(ThreadTeam* given, int threads) : team_(given) {
    if (!team_) team_ = &own_.emplace(threads);
  }
  TeamForCall(const TeamForCall&) = delete;
  TeamForCall& operator=(const TeamForCall&) = delete;
  ThreadTeam& operator*() const { return *team_; }
  ThreadTeam* operator->() const { return team_; }

 private:
  std::optional<ThreadTeam> own_;
  ThreadTeam* team_;
};

}  // namespace thinlab
