// The HTML page of a comparison: a table and the tiles, each tile a PNG of its own.
#include "cli/comparison_page.h"

#include <cstdio>
#include <vector>

#include "cli/trace_output.h"
#include "io/image_file.h"

namespace thinlab::cli {
namespace {

// Works character by character into a new string, so the ampersand of an inserted entity is not
// escaped again. Single quotes pass unchanged, so attribute values built with this must stand in
// double quotes, as they do below.
std::string escaped(const std::string& text) {
  std::string html;
  for (const char c : text) {
    switch (c) {
      case '&':
        html += "&amp;";
        break;
      case '<':
        html += "&lt;";
        break;
      case '>':
        html += "&gt;";
        break;
      case '"':
        html += "&quot;";
        break;
      // Bytes outside ASCII also pass through here, which keeps UTF-8 sequences whole for the
      // charset that the page declares.
      default:
        html += c;
    }
  }
  return html;
}

// Escapes its argument, so callers pass raw text; text escaped beforehand would show its entities
// literally.
std::string cell(const std::string& text) {
  return "<td>" + escaped(text) + "</td>";
}
std::string cell(int64_t value) {
  return cell(std::to_string(value));
}

}  // namespace

// Only builds text and touches no file. `results` and `tile_files` run in parallel: entry i of one
// belongs to entry i of the other.
std::string comparison_page(const std::string& input_name, const std::string& input_tile,
                            std::span<const ComparedScheme> results,
                            std::span<const std::string> tile_files) {
  std::string page =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>thinlab: " +
      escaped(input_name) +
      "</title>\n<style>body{font-family:sans-serif} td,th{padding:2px 8px;text-align:right}"
      " td:first-child{text-align:left} figure{display:inline-block;margin:8px}"
      " img{border:1px solid #aaa;image-rendering:pixelated}</style></head><body>\n<h1>" +
      escaped(input_name) +
      "</h1>\n<table>\n<tr><th>scheme</th><th>ms</th><th>pixels</th>"
      "<th>end points</th><th>junctions</th><th>branches</th><th>length</th><th>components</th>"
      "<th>holes</th><th>removable</th><th>topology</th></tr>\n";
  for (const ComparedScheme& result : results) {
    const SkeletonMeasures& m = result.measures;
    char time[32];
    char length[32];
    std::snprintf(time, sizeof time, "%.1f", result.milliseconds);
    std::snprintf(length, sizeof length, "%.1f", m.branch_length);
    // The cells must follow the order of the header row above, eleven in each. A topology_kept
    // without a value is shown as "changed".
    page += "<tr>" + cell(result.name) + cell(time) + cell(m.ink_pixels) + cell(m.end_points) +
            cell(m.junctions) + cell(m.branches) + cell(length) + cell(m.components) +
            cell(m.holes) + cell(m.removable_pixels) +
            cell(m.topology_kept.value_or(false) ? "kept" : "changed") + "</tr>\n";
  }
  page += "</table>\n<figure><img src=\"" + escaped(input_tile) +
          "\" alt=\"input\"><figcaption>input</figcaption></figure>\n";
  // Stops at the shorter list, so a result without a tile file still has its table row but gets no
  // figure.
  for (size_t i = 0; i < results.size() && i < tile_files.size(); ++i)
    page += "<figure><img src=\"" + escaped(tile_files[i]) + "\" alt=\"" +
            escaped(results[i].name) + "\"><figcaption>" + escaped(results[i].name) +
            "</figcaption></figure>\n";
  return page + "</body></html>\n";
}

// Writes the tiles before the page, so a failed tile write leaves by exception before a page
// refers to it. For out/sheet.png and the scheme zhang-suen the files are out/sheet-input.png,
// out/sheet-zhang-suen.png and out/sheet.html.
void write_comparison_page(const std::filesystem::path& sheet, const std::string& input_name,
                           ConstImageView input, std::span<const ComparedScheme> results) {
  const std::filesystem::path folder = sheet.parent_path();
  const std::string stem = sheet.stem().string();
  const std::string input_tile = stem + "-input.png";
  io::write_image(folder / input_tile, input, io::Content::gray);
  std::vector<std::string> tile_files;
  for (const ComparedScheme& result : results) {
    // The page gets the bare file name, without the folder, because a browser resolves it against
    // the page's own location; the folder is added only for writing.
    tile_files.push_back(stem + "-" + result.name + ".png");
    io::write_image(folder / tile_files.back(), result.picture, io::Content::gray);
  }
  std::filesystem::path page = sheet;
  page.replace_extension(".html");
  write_text_file(page, comparison_page(input_name, input_tile, results, tile_files));
}

}  // namespace thinlab::cli
