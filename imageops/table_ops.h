#pragma once
// The shared step of the table operations (Binarize, Inverse, lookup_table, brighten,
// contrast, ...): map the source area through a 256-entry gray table into the result.
#include <cstdint>
#include <span>

#include "imageops/imgdes.h"

// Area check on `src` and `res`, then `res` must have room for the source area at its
// corner; then pixel (stx + i, sty + j) of `res`'s corner block = table[source pixel],
// row by row from the top (the result may be the source). Returns 0, or -1 with
// nothing written. Argument checks of the operation come before this call.
int16_t apply_table(std::span<const uint8_t, 256> table, imgdes& src, imgdes& res);
