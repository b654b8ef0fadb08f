// Fuzzes PCX loading: any bytes must end in a status, within the image's buffer.
#include "fuzz/fuzz_load.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_load(data, size, FORMAT_PCX);
}
