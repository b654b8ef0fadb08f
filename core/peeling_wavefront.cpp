// The passes of a peeling step on a team: a wavefront of slanted bands over times and
// columns, in tiles that run at once.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>

#include "core/peeling_grid.h"

namespace thinlab::peeling {

// The passes on a team: a wavefront over times and columns, in which time t holds pass
// p's row t - 2p for every pass. A cell of a pass at time t reads, through its 3 x 3
// window, cells that its own pass did at time t - 1 (the row above) or just before it
// at time t (W), cells that the pass before did at time t - 1 (the row below) or t - 2
// (the rest of its own row), and nothing of a later pass. Time t at column x thus needs
// time t - 1 done through x + 1 and time t through x - 1, the dependencies of an
// in-place 3 x 3 scan, which the team's wavefront keeps while its tiles run at once;
// and every cell is written only after every read of its older value.
//
// A chunk's part in a tile's piece of a row is left out as the one-thread step leaves
// out a chunk, on the marks that the piece sees when it starts: the part reads only
// cells of its own chunk and the two beside it, in rows that the wavefront has already
// done as far as the part reads them, and a pass marks a chunk as soon as it changes a
// cell of it. Where none of those chunks is marked, every cell that the part reads held
// its object flag after every pass so far, in this step and the last, so the part
// writes what it holds. Chunks that lie across two pieces are decided part by part.
// Returns whether the thinning deleted a cell.
bool PeelingGrid::sweep_wavefront(ThreadTeam& team) {
  workers_.resize(static_cast<size_t>(team.size()));
  for (Worker& worker : workers_) {
    worker.changed.clear();
    const auto words = static_cast<size_t>(bit_row_stride_);  // whole cache lines
    worker.words.assign(2 * words + 3 * line_words, 0);
    worker.marks = std::span(worker.words).subspan(line_words, words);
    worker.needs = std::span(worker.words).subspan(2 * line_words + words, words);
    worker.sums = {0, 0};
    worker.deleted = false;
  }
  shared_words_ = true;
  constexpr int64_t delay = lag * static_cast<int64_t>(pass_count - 1);
  const Tiles tiles = tiles_for(team.size());
  team.for_each_slanted_tile(height_ + delay, width_, tiles.band_columns, tiles.rows,
                             [&](const ThreadTeam::SlantedTile& tile) {
    // A tile whose rows have no dirty row around them when it starts sweeps nothing:
    // its own sweeps would be the first to mark them.
    const int64_t last_row = std::min(tile.end_row, height_);
    if (next_row_near_dirty(std::max<int64_t>(tile.first_row - delay, 0)) >= last_row) return;
    Worker& worker = workers_[static_cast<size_t>(team.worker())];
    for (int64_t time = tile.first_row; time < tile.end_row; ++time) {
      const Piece piece = piece_of(tile.piece_first(time), tile.piece_end(time));
      if (piece.first >= piece.end) continue;
      // The rows of a tile lie a page or more apart, where the hardware fetches nothing
      // ahead: the row that the encoding reads next is fetched two times ahead.
      if (time + 2 < height_ && near_dirty_row(time + 1)) fetch_ahead(time + 2, piece);
      for (size_t pass = 0; pass < pass_count; ++pass) {
        const int64_t row = time - lag * static_cast<int64_t>(pass);
        if (row >= 0 && row < height_ && near_dirty_row(row)) sweep_piece(pass, row, piece, worker);
      }
    }
  });
  shared_words_ = false;
  bool deleted = false;
  for (const Worker& worker : workers_) {
    totals_.hash += worker.sums.hash;
    totals_.objects += worker.sums.objects;
    deleted = deleted || worker.deleted;
  }
  return deleted;
}

// The piece's columns, and the cell either side, in the chunks that the encoding sweeps in
// the row before (from the marks as they are now: a fetch is only a hint), with the row's
// flag words there, which the encoding reads for S. In the later steps most of a piece is
// left out, and fetching all of it brought in lines that no pass reads.
void PeelingGrid::fetch_ahead(int64_t row, const Piece& piece) const {
  const uint8_t* cells = grid_.row(row);
  const auto fetch = [&](int64_t first, int64_t end) {
    for (int64_t x = first - 1; x < end; x += 64) __builtin_prefetch(cells + x, 0, 2);
    __builtin_prefetch(cells + end, 0, 2);
    if (flags_exact_) {
      const int64_t start = (row + 1) * grid_.stride() + 1;
      const uint64_t* words = flags_.data();
      for (int64_t word = (start + first - 1) / 64; word <= (start + end) / 64; word += 8)
        __builtin_prefetch(words + word, 0, 2);
      __builtin_prefetch(words + (start + end) / 64, 0, 2);
    }
  };
  if (piece.first_chunk / 64 != (piece.end_chunk - 1) / 64) {
    fetch(piece.first, piece.end);
    return;
  }
  const auto word = static_cast<size_t>(piece.first_chunk / 64);
  const int64_t base = static_cast<int64_t>(word) * 64;
  uint64_t need = sweeps_in_word(row - 1, word) & bits_below(piece.end_chunk - base) &
                  ~bits_below(piece.first_chunk - base);
  while (need != 0) {
    // Runs of chunks as one.
    const int64_t column = std::countr_zero(need);
    const int64_t run_end = column + std::countr_one(need >> column);
    fetch(std::max(piece.first, (base + column) * chunk_columns_),
          std::min(piece.end, (base + run_end) * chunk_columns_));
    need &= ~bits_below(run_end);
  }
}

// Bands of a multiple of 64 columns, so that the passes' blocks of 64 centres (or of
// sixteen) fill a band's piece: one band a thread across the image, and no narrower than
// 256 columns. Every piece costs the same to set up, however few cells it sweeps, so
// narrower bands, which would let a thread that the system holds up be passed by the
// others, cost more than they save (a quarter more per cell on one thread at 1024
// columns than whole rows, half as much again at 640, twice at 320). Tiles of 32 rows
// take far longer to sweep than to hand out, and a band's next tile waits no more than
// that for the band to its left.
PeelingGrid::Tiles PeelingGrid::tiles_for(int threads) const {
  Tiles tiles = tiles_;
  if (tiles.band_columns <= 0) {
    tiles.band_columns = std::max<int64_t>(width_ / threads / 64 * 64, 256);
  }
  if (tiles.rows <= 0) tiles.rows = 32;
  return tiles;
}

// One pass on a piece of a row, the columns of a band of the wavefront: the chunks
// there with a dirty chunk around them, as sweep_row finds them. The thinning counts the
// chunks whose last column lies in the piece: the pieces before it have done the rest.
// Worked out once for the four passes of a time.
PeelingGrid::Piece PeelingGrid::piece_of(int64_t first, int64_t end) const {
  if (first >= end) return {first, end, 0, 0, 0};
  const int64_t first_chunk = first / chunk_columns_;
  const int64_t end_chunk = (end - 1) / chunk_columns_ + 1;
  const bool last_whole = std::min(end_chunk * chunk_columns_, width_) <= end;
  return {first, end, first_chunk, end_chunk, end_chunk - (last_whole ? 0 : 1)};
}

void PeelingGrid::sweep_piece(size_t pass, int64_t row, const Piece& piece, Worker& worker) {
  if (piece.first_chunk / 64 == (piece.end_chunk - 1) / 64) {
    sweep_piece_in_word(pass, row, piece, worker);
    return;
  }
  uint64_t* const needs = worker.needs.data();
  find_sweeps(row, needs);
  const uint64_t* const paper_bits = bit_row(paper_, row);
  const int64_t end_chunk = piece.end_chunk;
  for (int64_t column = next_chunk(needs, piece.first_chunk, true); column < end_chunk;) {
    int64_t run_end = std::min(next_chunk(needs, column + 1, false), end_chunk);
    // Runs with only paper between them as one, as in sweep_row.
    for (int64_t next = next_chunk(needs, run_end, true);
         next < end_chunk && next_chunk(paper_bits, run_end, false) >= next;
         next = next_chunk(needs, run_end, true))
      run_end = std::min(next_chunk(needs, next + 1, false), end_chunk);
    if (sweep_cells(pass, worker, row, {column, run_end}, {piece.first, piece.end}))
      worker.deleted = true;
    if (run_end < end_chunk && test_bit(dirty_, {row, run_end - 1}) && !paper({row, run_end}))
      needs[run_end / 64] |= uint64_t{1} << (run_end % 64);
    column = next_chunk(needs, run_end, true);
  }
  if (pass != pass_count - 1) return;
  for (int64_t column = piece.first_chunk; column < piece.counted_end; ++column) {
    if (!count_every_chunk_ && !test_bit(changed_, {row, column})) continue;
    const Sums change = count_chunk({row, column});
    worker.sums.hash += change.hash;
    worker.sums.objects += change.objects;
  }
}

// sweep_piece for a piece whose chunks lie in one word of the sets, as most do: the same
// runs, merged across the same paper, found with the word's bits in a register. A band's
// pieces are short, and the search of the sets word by word cost them as much as a
// sizeable share of their sweeps.
void PeelingGrid::sweep_piece_in_word(size_t pass, int64_t row, const Piece& piece,
                                      Worker& worker) {
  const auto word = static_cast<size_t>(piece.first_chunk / 64);
  const int64_t base = static_cast<int64_t>(word) * 64;
  const int64_t end = piece.end_chunk - base;  // 1 to 64
  const uint64_t in_piece = bits_below(end) & ~bits_below(piece.first_chunk - base);
  uint64_t need = sweeps_in_word(row, word) & in_piece;
  const uint64_t paper_bits = load_word(bit_row(paper_, row)[word]);
  const uint64_t* const dirty = bit_row(dirty_, row);
  while (need != 0) {
    const int64_t column = std::countr_zero(need);
    int64_t run_end = column + std::countr_one(need >> column);
    // Runs with only paper between them as one, as in sweep_row.
    for (uint64_t later = need & ~bits_below(run_end); later != 0;
         later = need & ~bits_below(run_end)) {
      const int64_t next = std::countr_zero(later);
      const uint64_t gap = bits_below(next) & ~bits_below(run_end);
      if ((paper_bits & gap) != gap) break;
      run_end = next + std::countr_one(need >> next);
    }
    if (sweep_cells(pass, worker, row, {base + column, base + run_end}, {piece.first, piece.end}))
      worker.deleted = true;
    // A change at the end of the run reaches the chunk after it.
    if (run_end < end && (load_word(dirty[word]) >> (run_end - 1) & 1) != 0 &&
        (paper_bits >> run_end & 1) == 0)
      need |= uint64_t{1} << run_end;
    need &= ~bits_below(run_end);
  }
  if (pass != pass_count - 1) return;
  const uint64_t counted =
      bits_below(piece.counted_end - base) & ~bits_below(piece.first_chunk - base);
  uint64_t count = count_every_chunk_ ? counted
                                      : load_word(bit_row(changed_, row)[word]) & counted;
  for (; count != 0; count &= count - 1) {
    const Sums change = count_chunk({row, base + std::countr_zero(count)});
    worker.sums.hash += change.hash;
    worker.sums.objects += change.objects;
  }
}

// One pass over the cells of chunks `chunks` of a row that lie in columns `columns`,
// with the chunks' marks kept as sweep() keeps them, each word of the sets changed as
// one operation: pieces on other threads change other bits of the same words. Only the
// first pass to change a chunk lists it. Returns the pass's own result.
bool PeelingGrid::sweep_cells(size_t pass, Worker& worker, int64_t row, Span chunks, Span columns) {
  const ImageView padded = grid_.padded_view();
  const int64_t row_start = (row + 1) * padded.stride() + 1;
  const int64_t first = std::max(columns.first, chunks.first * chunk_columns_);
  const int64_t end = std::min({columns.end, chunks.end * chunk_columns_, width_});
  // The flags' words are shared by the pieces beside each other, on other threads.
  const bool result = passes[pass](
      {{padded.data(), static_cast<size_t>(padded.stride() * padded.height())}, padded.stride(),
       true, flags_, true},
      {row_start + first, row_start + end}, {worker.marks, row_start, chunk_columns_});
  uint64_t* const changed = bit_row(changed_, row);
  uint64_t* const dirty = bit_row(dirty_, row);
  for (auto word = static_cast<size_t>(chunks.first / 64);
       word <= static_cast<size_t>((chunks.end - 1) / 64); ++word) {
    const uint64_t marked = worker.marks[word];
    if (marked == 0) continue;
    worker.marks[word] = 0;
    if ((marked & ~load_word(changed[word])) == 0) continue;
    const uint64_t fresh =
        marked & ~std::atomic_ref<uint64_t>(changed[word]).fetch_or(marked, std::memory_order_relaxed);
    if (fresh == 0) continue;
    // Chunks that the last step changed are dirty from the start; the others' bits go
    // in as one operation, and only when there are any, as every write takes the
    // word's line from the threads that read it.
    if ((fresh & ~load_word(dirty[word])) != 0)
      std::atomic_ref<uint64_t>(dirty[word]).fetch_or(fresh, std::memory_order_relaxed);
    mark_dirty_row(row);
    for (uint64_t bits = fresh; bits != 0; bits &= bits - 1)
      worker.changed.push_back({row, static_cast<int64_t>(word * 64) + std::countr_zero(bits)});
  }
  return result;
}

}  // namespace thinlab::peeling
