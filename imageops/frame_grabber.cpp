// The frame-grabber operations: capture with time-limited waits on the status bits, the
// contrast setting, and a descriptor of the frame memory.
#include <chrono>

#include "imageops/adjust.h"
#include "imageops/imageops.h"

namespace {

using Clock = std::chrono::steady_clock;

// Polls the status port until `done(status)` holds; false when the limit passes first,
// so that a missing or stuck board ends the wait instead of hanging the caller.
template <class Done>
bool wait_for_status(FrameGrabberBoard& board, uint16_t port, std::chrono::milliseconds limit,
                     Done done) {
  const Clock::time_point deadline = Clock::now() + limit;
  while (!done(board.read_port(port))) {
    if (Clock::now() >= deadline) return false;
  }
  return true;
}

bool board_free(uint8_t status) { return (status & status_busy_bits) == 0; }
bool capturing(uint8_t status) { return (status & status_capturing_bit) != 0; }
bool not_capturing(uint8_t status) { return !capturing(status); }

}  // namespace

int16_t capture_an_image(FrameGrabberBoard& board, uint16_t port, imgdes& img,
                         std::chrono::milliseconds wait_limit) {
  if (!wait_for_status(board, port, wait_limit, board_free)) return status::board_not_answering;
  board.write_port(capture_command_port, capture_command);
  if (!wait_for_status(board, port, wait_limit, capturing)) return status::board_not_answering;
  if (!wait_for_status(board, port, wait_limit, not_capturing))
    return status::board_not_answering;
  // The board delivers 6-bit levels; four times them spans the 8-bit range.
  return multiply(4, img, img);
}

void set_contrast_and_brightness(FrameGrabberBoard& board, uint16_t port, int16_t value) {
  board.write_port(static_cast<uint16_t>(port + contrast_port_offset),
                   static_cast<uint8_t>(value & 0xFF));
}

void set_memory_base(FrameGrabberBoard& board, imgdes& img, uint16_t segment) {
  zeroimgdes(img);
  img.ibuff = board.frame_memory(segment);
  img.iwidth = frame_width;
  img.ilength = frame_rows;
  setimagearea(img, 0, 0, frame_width - 1, frame_rows - 1);
}

void set_register_base() {}
