// SVG and JSON text of traced polylines, and the one write of a text file.
#include "cli/trace_output.h"

#include <cstdio>
#include <system_error>

#include "core/error.h"
#include "io/atomic_output.h"

namespace thinlab::cli {
namespace {

// A pixel's centre as SVG coordinates: "x.5,y.5".
std::string centre(Point p) {
  // Appending ".5" to the digits adds one half only for coordinates of zero or more: (3, 7) gives
  // "3.5,7.5", but -1 would give "-1.5".
  return std::to_string(p.x) + ".5," + std::to_string(p.y) + ".5";
}

const char* kind_name(PolylineKind kind) {
  switch (kind) {
    case PolylineKind::branch:
      return "branch";
    case PolylineKind::loop:
      return "loop";
    case PolylineKind::junction:
      return "junction";
    case PolylineKind::point:
      return "point";
  }
  // Reached only by a value outside the enumerators; it keeps the function from running off its
  // end.
  return "branch";
}

std::string node_kind_json(const std::optional<NodeKind>& kind) {
  // The strings returned here bring their own quotes, since null must stand in the JSON without
  // them; kind_name returns bare words and trace_json quotes those.
  if (!kind) return "null";
  switch (*kind) {
    case NodeKind::end:
      return "\"end\"";
    case NodeKind::junction:
      return "\"junction\"";
    case NodeKind::isolated:
      return "\"isolated\"";
  }
  return "null";
}

}  // namespace

std::string trace_svg(std::span<const Polyline> lines, int64_t width, int64_t height) {
  const std::string w = std::to_string(width);
  const std::string h = std::to_string(height);
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
      w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h +
      "\">\n"
      "<g fill=\"none\" stroke=\"black\" stroke-width=\"1\" "
      "stroke-linecap=\"round\" stroke-linejoin=\"round\">\n";
  for (const Polyline& line : lines) {
    // The count is tested before closed(), so a single point becomes a dot whatever its kind.
    if (line.points.size() == 1) {
      svg += "<path d=\"M" + centre(line.points[0]) + "h0\"/>\n";
    } else if (line.closed()) {
      svg += "<path d=\"M";
      // Z draws the segment from the last point back to the first: (0, 0), (1, 0), (1, 1) become
      // "M0.5,0.5 L1.5,0.5 L1.5,1.5 Z".
      for (size_t i = 0; i < line.points.size(); ++i) {
        if (i > 0) svg += " L";
        svg += centre(line.points[i]);
      }
      svg += " Z\"/>\n";
    } else {
      svg += "<polyline points=\"";
      for (size_t i = 0; i < line.points.size(); ++i) {
        if (i > 0) svg += " ";
        svg += centre(line.points[i]);
      }
      svg += "\"/>\n";
    }
  }
  return svg + "</g>\n</svg>\n";
}

std::string trace_json(std::span<const Polyline> lines, int64_t width, int64_t height) {
  std::string json = "{\"width\": " + std::to_string(width) +
                     ", \"height\": " + std::to_string(height) + ", \"polylines\": [";
  for (size_t i = 0; i < lines.size(); ++i) {
    const Polyline& line = lines[i];
    // The separator goes before each entry, so no comma follows the last one, which JSON would not
    // allow.
    json += i == 0 ? "\n" : ",\n";
    json += "  {\"kind\": \"" + std::string(kind_name(line.kind)) +
            "\", \"closed\": " + (line.closed() ? "true" : "false") +
            ", \"start\": " + node_kind_json(line.start_kind) +
            ", \"end\": " + node_kind_json(line.end_kind) + ", \"points\": [";
    // The points (2, 5) and (3, 5) come out as "[2, 5], [3, 5]".
    for (size_t j = 0; j < line.points.size(); ++j)
      json += (j == 0 ? "[" : ", [") + std::to_string(line.points[j].x) + ", " +
              std::to_string(line.points[j].y) + "]";
    json += "]}";
  }
  // With no lines the array closes at once as "[]"; otherwise its bracket goes on a line of its
  // own.
  return json + (lines.empty() ? "]}\n" : "\n]}\n");
}

void check_text_output(const std::filesystem::path& path) {
  std::error_code error;
  // The error_code overload returns false instead of throwing when the path cannot be examined, so
  // a file that does not exist yet passes.
  if (std::filesystem::is_directory(path, error)) throw Error("is a folder");
  const std::filesystem::path folder = path.parent_path();
  // A bare name such as "lines.svg" has an empty parent path and means the current folder, so
  // there is nothing to look up.
  if (!folder.empty() && !std::filesystem::is_directory(folder, error))
    throw Error("no folder " + folder.string());
}

void write_text_file(const std::filesystem::path& path, const std::string& text) {
  io::AtomicOutput output(path);
  // A short write throws before commit is reached; an empty text passes, as 0 equals 0.
  if (std::fwrite(text.data(), 1, text.size(), output.stream()) != text.size())
    throw Error("cannot write the file");
  output.commit();
}

}  // namespace thinlab::cli
