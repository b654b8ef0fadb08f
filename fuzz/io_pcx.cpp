// Fuzzes the PCX reader: any bytes must end in a gray image or an Error.
#include "fuzz/fuzz_io_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_io_read(data, size, thinlab::io::read_pcx);
}
