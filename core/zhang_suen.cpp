// The zhang-suen scheme: Zhang and Suen's (1984) two-sub-iteration thinning, run on its
// word rule by the shared sub-iteration driver; its deletion tables are the rule pixel
// by pixel, for the tests.
#include "core/established_rules.h"
#include "core/parallel.h"
#include "core/subiteration_thinning.h"
#include "core/thinnings.h"

namespace thinlab {

// zhang_suen_deletes by 8-neighbour code (see NeighbourCode), 16 codes a line.
const SubiterationTables zhang_suen_tables = {{
    {
        // first sub-iteration
        0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 0, 1, 0, 0, 0, 1,  // 0-15
        0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1,  // 16-31
        0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 1,  // 32-47
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,  // 48-63
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 64-79
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 80-95
        1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 1,  // 96-111
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 112-127
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 128-143
        1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1,  // 144-159
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 160-175
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 176-191
        1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 192-207
        1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 208-223
        1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0,  // 224-239
        1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 240-255
    },
    {
        // second sub-iteration
        0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 0, 1, 0, 0, 0, 1,  // 0-15
        0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,  // 16-31
        0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 1,  // 32-47
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 48-63
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 64-79
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 80-95
        1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0,  // 96-111
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 112-127
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 128-143
        1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,  // 144-159
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 160-175
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 176-191
        1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 192-207
        1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,  // 208-223
        1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0,  // 224-239
        1, 0, 0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 0, 0,  // 240-255
    },
}};

// Reads the ink through a const view and returns the skeleton as an image of its own, so the
// caller can go on using the ink, for example to compare it with the result.
Image zhang_suen_thinning(ConstImageView ink, const RunOptions& options) {
  // The TeamForCall is a temporary that lives to the end of this full expression, so it outlasts
  // the whole thinning and is gone before the progress call below. Nothing may keep a reference to
  // the team beyond this statement.
  Image skeleton =
      thin_by_subiterations<ZhangSuenRule>(ink, *TeamForCall(options.team, options.threads));
  // Progress is reported just once, on the calling thread and after the last pixel is settled; a
  // thinning that throws never reports 1.0. The callback may be left empty, hence the test.
  if (options.progress) options.progress(1.0);
  return skeleton;
}

// Same rule and same driver as zhang_suen_thinning, but the caller gives its image up: after the
// call it should use the returned skeleton and not count on what ink still holds.
Image zhang_suen_thinning_in_place(Image&& ink, const RunOptions& options) {
  // A named rvalue reference is itself an lvalue, so without std::move the driver would not be
  // offered the image as one it may take over.
  Image skeleton = thin_by_subiterations<ZhangSuenRule>(
      std::move(ink), *TeamForCall(options.team, options.threads));
  if (options.progress) options.progress(1.0);
  return skeleton;
}

}  // namespace thinlab
