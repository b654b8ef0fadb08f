#pragma once
// Traced polylines as files: an SVG drawing of the image's size, or JSON.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "core/trace.h"

namespace thinlab::cli {

// An SVG of width x height user units, one per pixel (viewBox the image's rectangle):
// each open polyline as <polyline>, each loop as a closed <path>, stroked 1 unit wide
// in black with no fill, through the pixels' centres (x + 0.5, y + 0.5). An isolated
// pixel is a zero-length path that the round line caps draw as a dot.
std::string trace_svg(std::span<const Polyline> lines, int64_t width, int64_t height);

// {"width": W, "height": H, "polylines": [{"kind": ..., "closed": ..., "start": ...,
// "end": ..., "points": [[x, y], ...]}, ...]}: points are pixel positions (column, row);
// kind is branch, loop, junction or point; start and end the node kinds at the two ends
// (end, junction, isolated), null for a loop.
std::string trace_json(std::span<const Polyline> lines, int64_t width, int64_t height);

// Throws the Error that write_text_file would give for a missing folder or a folder in
// the way, before any work is done.
void check_text_output(const std::filesystem::path& path);

// Writes the text to the file whole or not at all; throws Error with the reason.
void write_text_file(const std::filesystem::path& path, const std::string& text);

}  // namespace thinlab::cli
