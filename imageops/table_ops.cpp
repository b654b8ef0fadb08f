// The table operations' shared mapping step and the operations built on it: Binarize,
// Inverse and lookup_table with the kit's kodalith, negative and usetable.
#include "imageops/table_ops.h"

#include <array>

#include "imageops/fast_rows.h"
#include "imageops/imageops.h"
#include "imageops/row_walk.h"

int16_t apply_table(std::span<const uint8_t, 256> table, imgdes& src, imgdes& res) {
  if (const int16_t rcode = row_walk::check_source_and_result(src, res); rcode != status::ok)
    return rcode;
  row_walk::each_row(src, res, [table](const uint8_t* in, uint8_t* out, int width) {
    fast_rows::lookup(table, in, out, width);
  });
  return status::ok;
}

// kodalith's and negative's tables have shapes that vector instructions compute directly,
// so they skip the table; the results are those of the tables 0/255 and 255 - v.
int16_t kodalith(int16_t level, imgdes& src, imgdes& res) {
  if (level < 0 || level > 255) return status::bad_argument;
  if (const int16_t rcode = row_walk::check_source_and_result(src, res); rcode != status::ok)
    return rcode;
  const auto threshold = static_cast<uint8_t>(level);
  row_walk::each_row(src, res, [threshold](const uint8_t* in, uint8_t* out, int width) {
    fast_rows::threshold(in, out, width, threshold);
  });
  return status::ok;
}

int16_t negative(imgdes& src, imgdes& res) {
  if (const int16_t rcode = row_walk::check_source_and_result(src, res); rcode != status::ok)
    return rcode;
  row_walk::each_row(src, res, [](const uint8_t* in, uint8_t* out, int width) {
    fast_rows::invert(in, out, width);
  });
  return status::ok;
}

int16_t usetable(std::span<const uint8_t, 256> table, imgdes& src, imgdes& res) {
  return apply_table(table, src, res);
}

int16_t Binarize(int16_t level, imgdes& src, imgdes& res) {
  return kodalith(level, src, res);
}
int16_t Inverse(imgdes& src, imgdes& res) {
  return negative(src, res);
}
int16_t lookup_table(std::span<const uint8_t, 256> table, imgdes& src, imgdes& res) {
  return usetable(table, src, res);
}
