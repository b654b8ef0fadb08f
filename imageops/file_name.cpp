// Case-insensitive lookup of a file name in its folder.
#include "imageops/file_name.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

// Independent of the locale: bytes outside A to Z, such as those of UTF-8 letters, must match
// exactly.
char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_without_case(const std::string& a, const std::string& b) {
  // The sizes are compared first because std::equal reads a.size() characters of b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

}  // namespace

std::string find_file_name(const std::string& fname) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path given(fname);
  // Links are not followed, so a dangling link counts as existing.
  if (fname.empty() || fs::symlink_status(given, error).type() != fs::file_type::not_found)
    return fname;
  const std::string wanted = given.filename().string();
  if (wanted.empty()) return fname;
  const fs::path folder = given.has_parent_path() ? given.parent_path() : fs::path(".");
  std::string best;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Directory order is unspecified; keeping the smallest name makes the choice repeatable:
    // TEST.TIF wins over Test.tif.
    if (same_without_case(name, wanted) && (best.empty() || name < best)) best = name;
  }
  if (best.empty()) return fname;
  // A bare name stays bare, without the "." searched.
  return given.has_parent_path() ? (given.parent_path() / best).string() : best;
}
