#pragma once
// One file's whole path through the command: read, preprocess, thin, write.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/measures.h"
#include "core/scheme.h"

namespace thinlab {
class ThreadTeam;
}

namespace thinlab::cli {

struct ThinSettings {
  const Scheme* scheme = nullptr;
  Preprocessing preprocessing;
  int threads = 0;       // for the scheme: 0 all cores
  bool overlay = false;  // write the skeleton in red over the input (PNG) instead
  int64_t max_pixels = int64_t{1} << 30;
  bool measure = false;  // also measure the skeleton against the ink it was thinned from
};

struct FileTask {
  std::filesystem::path input;
  std::filesystem::path output;
  std::filesystem::path stages;  // empty: no stages written
  std::string refusal;           // not empty: the task is not run, this is the reason
};

// Thins one file as the settings say and returns the skeleton's measures when asked.
// Throws Error (or bad_alloc) with the reason; the output is written last, whole or not
// at all. The scheme runs on `team` when given (of settings.threads, kept by the caller
// for many files), else on threads of its own.
std::optional<SkeletonMeasures> thin_file(const FileTask& task, const ThinSettings& settings,
                                          const ProgressSink& progress = {},
                                          ThreadTeam* team = nullptr);

}  // namespace thinlab::cli
