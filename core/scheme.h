#pragma once
// The registry of thinning schemes: each scheme is declared once, with its name, a line of
// description, its preprocessing defaults and its thinning function. The command's
// subcommands and help, the comparison sheet's default list and the Python module's
// schemes() and docstrings are all made from this one list.
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "core/image.h"

namespace thinlab {

class ThreadTeam;

// How the gray image is split into two classes before thinning.
enum class ThresholdRule {
  mean_plus,  // bright class: at or above the image's mean gray + mean_plus (Ink::automatic
              // with dark ink on light paper: at or below the mean - mean_plus)
  level,      // bright class: at or above level
  band,       // selected class: twice-smoothed at least band_low, once-smoothed below band_high
};

// Which class is thinned: the bright (selected) one, the other, or whichever is smaller.
enum class Ink { light, dark, automatic };

struct Preprocessing {
  int smooth = 0;  // passes of the 3 x 3 low-pass, 0 to 2
  ThresholdRule rule = ThresholdRule::level;
  int level = 128;      // 0 to 255, for ThresholdRule::level
  int mean_plus = 60;   // -255 to 255, for ThresholdRule::mean_plus
  int band_low = 50;    // 0 to 255, for ThresholdRule::band
  int band_high = 210;  // 0 to 255, for ThresholdRule::band
  Ink ink = Ink::automatic;
};

// Receives each intermediate image worth showing, by a short name ("smoothed",
// "two-level", "columns", ...), full size; the view lives only during the call.
using StageSink = std::function<void(std::string_view name, ConstImageView image)>;
// Receives the fraction of the work done, 0 to 1; called from the calling thread.
using ProgressSink = std::function<void(double fraction)>;

struct RunOptions {
  int threads = 0;        // 0: all cores
  StageSink stages;       // may be empty
  ProgressSink progress;  // may be empty
  // Threads the caller keeps for many calls, which the call then works on instead of
  // gathering threads of its own (`threads` is not read): a call on a large image costs
  // tens of microseconds less. Null: the call makes its own, of `threads`. A team serves
  // one call at a time; calls from several threads at once need a team each.
  ThreadTeam* team = nullptr;
};

// A thinning function: takes the ink mask (ink 255, background 0, any size, empty
// included) and returns the skeleton, the same size, ink 255 and background 0.
using ThinFunction = Image (*)(ConstImageView ink, const RunOptions& options);
// The same thinning on a mask the caller gives up, its memory taken for the skeleton (or
// freed once the scheme holds the mask otherwise): a large scan then needs one image's
// memory, not two.
using ThinInPlaceFunction = Image (*)(Image&& ink, const RunOptions& options);

struct Scheme {
  std::string_view name;         // as typed on the command line: "distpeel", "zhang-suen"
  std::string_view description;  // one line
  Preprocessing defaults;        // the scheme's program's smoothing and threshold
  ThinFunction thin;
  ThinInPlaceFunction thin_in_place = nullptr;  // where the scheme can work in place
};

// The skeleton of an ink mask the caller gives up: by scheme.thin_in_place where the scheme
// has it, else as scheme.thin makes it. The same pixels either way.
Image thin_mask(const Scheme& scheme, Image&& ink, const RunOptions& options);

// Every scheme, in the order the help and the comparison sheet list them.
std::span<const Scheme> schemes();
// The scheme of that name, or nullptr.
const Scheme* find_scheme(std::string_view name);

}  // namespace thinlab
