#pragma once
// Reading an image that is already a skeleton, and the --ink choice shared by the
// commands that take one.
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/image.h"
#include "core/scheme.h"

namespace thinlab::cli {

// "light", "dark" or "auto" as the scheme commands' --ink takes them.
Ink ink_choice(const std::string& text);

// The file's pixels at or above mid-gray (128) as ink 255, the rest 0; with Ink::dark the
// ones below, with Ink::automatic the smaller class. Throws Error with the reason.
Image read_skeleton(const std::filesystem::path& path, Ink ink, int64_t max_pixels);

}  // namespace thinlab::cli
