// The measures table and JSON, written by hand: a few fixed fields need no library.
#include "cli/measure_report.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace thinlab::cli {
namespace {

// Turns measures into text for both reports from one list of columns, so that the table and the
// JSON carry the same measures in the same order. A column points at a count in SkeletonMeasures,
// or at nothing for the branch length, and cell makes the text either way. The topology stands
// outside the list because it is optional: the table adds its column for all rows as soon as one
// image has it, the JSON adds its fields object by object.
std::string fixed(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

// Every measure once: its column in the table, its name in JSON, its field (none for the
// length, which is not a count).
struct Column {
  const char* title;
  const char* json_name;
  int64_t SkeletonMeasures::*count;
};

// The order here is the order of the table's columns and of the JSON fields. A further count needs
// only a line here; a null pointer is taken by cell for the branch length, so another measure that
// is no count would need a case there.
const Column columns[] = {
    {"ink", "ink_pixels", &SkeletonMeasures::ink_pixels},
    {"components", "components", &SkeletonMeasures::components},
    {"holes", "holes", &SkeletonMeasures::holes},
    {"ends", "end_points", &SkeletonMeasures::end_points},
    {"junctions", "junctions", &SkeletonMeasures::junctions},
    {"isolated", "isolated_pixels", &SkeletonMeasures::isolated_pixels},
    {"branches", "branches", &SkeletonMeasures::branches},
    {"loops", "loops", &SkeletonMeasures::loops},
    {"length", "branch_length", nullptr},
    {"removable", "removable_pixels", &SkeletonMeasures::removable_pixels},
};

std::string cell(const Column& column, const SkeletonMeasures& m) {
  return column.count ? std::to_string(m.*column.count) : fixed(m.branch_length);
}

// Reads the input's two counts unchecked, so they must be set whenever topology_kept is. An input
// of 2 components and 1 hole, both kept, gives "kept (input 2/1)".
std::string topology_cell(const SkeletonMeasures& m) {
  if (!m.topology_kept) return "-";
  return std::string(*m.topology_kept ? "kept" : "changed") + " (input " +
         std::to_string(*m.input_components) + "/" + std::to_string(*m.input_holes) + ")";
}

}  // namespace

std::string json_string(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    // Where char is signed, a byte from 0x80 up is negative and would pass for a control character
    // in the test below.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string measures_table(std::span<const MeasuredImage> images) {
  const bool topology = std::any_of(images.begin(), images.end(), [](const MeasuredImage& image) {
    return image.measures.topology_kept.has_value();
  });
  std::vector<std::vector<std::string>> rows;
  rows.emplace_back();
  rows.back().push_back("image");
  for (const Column& column : columns) rows.back().push_back(column.title);
  if (topology) rows.back().push_back("topology");
  for (const MeasuredImage& image : images) {
    rows.emplace_back();
    rows.back().push_back(image.name);
    for (const Column& column : columns) rows.back().push_back(cell(column, image.measures));
    if (topology) rows.back().push_back(topology_cell(image.measures));
  }
  // The header sets the number of columns, and each row has as many cells, which keeps the index
  // into widths in range. Its titles count too, so a column is never narrower than its title.
  std::vector<size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows)
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  std::string table;
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      // The name and the topology words to the left, the numbers to the right.
      const std::string pad(widths[i] - row[i].size(), ' ');
      // The last column is text only when the topology is shown; otherwise it is a count and goes
      // to the right like the others.
      const bool left = i == 0 || (topology && i == row.size() - 1);
      line += (i == 0 ? "" : "  ") + (left ? row[i] + pad : pad + row[i]);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    table += line + "\n";
  }
  return table;
}

std::string measures_json(std::span<const MeasuredImage> images) {
  std::string json = "[";
  for (size_t i = 0; i < images.size(); ++i) {
    const SkeletonMeasures& m = images[i].measures;
    // The separator comes before each object but the first, so no comma is left after the last
    // one, which JSON would not allow.
    json += i == 0 ? "\n" : ",\n";
    json += "  {\"file\": " + json_string(images[i].name);
    auto field = [&json](const char* name, const std::string& value) {
      // The value goes in without quotes, so it must already be valid JSON: a number, true or
      // false.
      json += ", \"" + std::string(name) + "\": " + value;
    };
    for (const Column& column : columns) field(column.json_name, cell(column, m));
    // Asks whether the topology is known, not whether it was kept: a changed one is written too,
    // as false.
    if (m.topology_kept) {
      field("input_components", std::to_string(*m.input_components));
      field("input_holes", std::to_string(*m.input_holes));
      field("topology_kept", *m.topology_kept ? "true" : "false");
    }
    json += "}";
  }
  return json + (images.empty() ? "]\n" : "\n]\n");
}

}  // namespace thinlab::cli
