// distpeel: thins the bright strokes of TEST.TIF, made two-level at a typed level, by
// distance-coded passes over a 256 x 256 work grid.
#include "distpeel/distpeel_program.h"

int main() {
  return distpeel::run_distpeel();
}
