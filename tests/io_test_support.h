#pragma once
// Helpers of the io tests: a scratch folder, files as bytes, patterned images and their
// pixels as plain vectors, a file-size limit that makes writes fail part way, and the
// reason a file is refused.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/image.h"
#include "io/image_file.h"

namespace io_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "thinlab-io-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline void write_file(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline Bytes text_bytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

inline std::vector<std::string> folder_entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Every pixel, row after row.
inline std::vector<int> pixels(thinlab::ConstImageView image) {
  std::vector<int> values;
  for (int64_t y = 0; y < image.height(); ++y)
    for (int64_t x = 0; x < image.width(); ++x) values.push_back(image.at(x, y));
  return values;
}

// Gray levels that differ along both axes, so that flips and transpositions show.
inline thinlab::Image gray_pattern(int64_t width, int64_t height) {
  thinlab::Image image(width, height);
  for (int64_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < width; ++x)
      image.at(x, y) = static_cast<uint8_t>((7 * x + 13 * y) % 256);
  return image;
}

// 0 and 255 in an uneven pattern.
inline thinlab::Image two_level_pattern(int64_t width, int64_t height) {
  thinlab::Image image(width, height);
  for (int64_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < width; ++x) image.at(x, y) = (x * x + 3 * y) % 5 == 0 ? 255 : 0;
  return image;
}

// The reason read_image gives for refusing the file, or "no error".
inline std::string read_error(const fs::path& path, thinlab::io::ReadLimits limits = {}) {
  try {
    thinlab::io::read_image(path, limits);
  } catch (const thinlab::Error& error) {
    return error.what();
  }
  return "no error";
}

// The same for a file of these bytes.
inline std::string read_error(const Bytes& file, thinlab::io::ReadLimits limits = {}) {
  ScratchDir dir;
  write_file(dir / "in", file);
  return read_error(dir / "in", limits);
}

// Expects the file refused for a reason that starts with `reason`, and no library to have
// printed anything on the way.
inline void expect_refused_quietly(const std::string& name, const fs::path& file,
                                   const std::string& reason) {
  testing::internal::CaptureStderr();
  const std::string given = read_error(file);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << name;  // libraries stay quiet
  EXPECT_EQ(given.substr(0, reason.size()), reason) << name << ": " << given;
}

// A file-size limit makes the writes fail part way, as a full disk would.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit saved_{};
  void (*previous_handler_)(int) = nullptr;
};

}  // namespace io_test
