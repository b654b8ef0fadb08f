#pragma once
// Distance-coded peeling with the width of the chunks that its steps leave out when
// nothing near them changed: 128 columns in distance_coded_peeling. The result is the
// same for every width; tests use narrow ones to make the chunks' edges meet the figures
// often.
#include <cstdint>

#include "core/image.h"
#include "core/scheme.h"

namespace thinlab {

Image distance_coded_peeling(ConstImageView ink, const RunOptions& options,
                             int64_t chunk_columns);

}  // namespace thinlab
