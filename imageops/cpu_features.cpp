// Asks the processor once for the instruction sets of the vector paths.
#include "imageops/cpu_features.h"

bool have_avx2() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}
