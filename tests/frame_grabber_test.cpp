// Capturing through the simulated frame-grabber board, and boards that stop answering.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "imageops/imageops.h"
#include "imageops/simulated_board.h"

namespace {

using namespace std::chrono_literals;
using Kind = PortEvent::Kind;

constexpr uint16_t base = 0x300;
constexpr uint16_t segment = 0xD000;
constexpr uint8_t idle = SimulatedBoard::idle_status;

// The descriptor points straight at the board's frame memory, so later pixel reads see what a
// capture left there.
imgdes frame_of(SimulatedBoard& board) {
  imgdes img;
  set_memory_base(board, img, segment);
  return img;
}

TEST(CaptureAnImage, WaitsForEachStatusInOrderThenScalesByFour) {
  SimulatedBoard board({.base_port = base, .segment = segment, .busy_reads = 3,
                        .start_reads = 2, .capture_reads = 4});
  imgdes img = frame_of(board);
  ASSERT_EQ(capture_an_image(board, base, img), 0);

  // Equal accesses in a row are logged as one entry whose last number counts them. The status
  // reads idle both before the board starts and after it finishes, so the capture has to see the
  // capturing bit set and then clear; otherwise the two idle reads after the command would pass
  // for a finished frame.
  const std::vector<PortEvent> expected = {
      {Kind::read, base, idle | status_busy_bits, 3},  // busy: the command must wait
      {Kind::read, base, idle, 1},
      {Kind::write, capture_command_port, capture_command, 1},
      {Kind::read, base, idle, 2},                          // not yet started
      {Kind::read, base, idle | status_capturing_bit, 4},  // capturing
      {Kind::read, base, idle, 1},                          // done
  };
  EXPECT_EQ(board.port_log(), expected);
  EXPECT_EQ(board.frames_captured(), 1);
  for (int y = 0; y < frame_rows; ++y)
    for (int x = 0; x < frame_width; ++x)
      ASSERT_EQ(getpixelgray(img, x, y), 4 * SimulatedBoard::test_pattern(x, y)) << x << "," << y;
}

TEST(CaptureAnImage, SecondCaptureWaitsForTheBoardAgain) {
  SimulatedBoard board;
  imgdes img = frame_of(board);
  ASSERT_EQ(capture_an_image(board, base, img), 0);
  ASSERT_EQ(capture_an_image(board, base, img), 0);
  EXPECT_EQ(board.frames_captured(), 2);
  // Each capture scales the fresh frame, not the scaled one before it.
  EXPECT_EQ(getpixelgray(img, 63, 0), 252);
}

// The scaling's status comes back once the capture itself has worked.
TEST(CaptureAnImage, ReturnsTheScalingStatus) {
  SimulatedBoard board;
  imgdes img = frame_of(board);
  setimagearea(img, 0, 0, 255, 234);  // one row past the frame
  EXPECT_EQ(capture_an_image(board, base, img), -1);
  EXPECT_EQ(board.frames_captured(), 1);
}

struct SilentCase {
  std::string name;
  BoardFault fault;
  uint16_t port;          // where the capture looks for the status
  bool command_written;   // whether the capture got as far as the command
};

TEST(CaptureAnImage, BoardThatStopsAnsweringTimesOut) {
  // The command_written flag tells the waits apart: a busy board or an empty port stops the
  // capture before the command, while the other two faults show only after it.
  const SilentCase cases[] = {
      {"stays busy", BoardFault::stays_busy, base, false},
      {"ignores the command", BoardFault::ignores_command, base, true},
      {"never finishes", BoardFault::never_finishes, base, true},
      {"nothing at the port", BoardFault::none, base + 0x10, false},
  };
  for (const SilentCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedBoard board({.fault = c.fault});
    imgdes img = frame_of(board);
    // Scaling would turn this 10 into 40, so an unchanged pixel shows that a timed-out capture
    // leaves the image alone.
    std::fill_n(img.ibuff.get(), frame_bytes, uint8_t{10});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(capture_an_image(board, c.port, img, 20ms), status::board_not_answering);
    // Two seconds is a hundred times the limit passed in, which leaves slack for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    const auto& log = board.port_log();
    const bool command_written = std::any_of(log.begin(), log.end(), [](const PortEvent& e) {
      return e.kind == Kind::write && e.port == capture_command_port;
    });
    EXPECT_EQ(command_written, c.command_written);
    EXPECT_EQ(getpixelgray(img, 17, 5), 10);  // not scaled
    EXPECT_EQ(board.frames_captured(), 0);
  }
}

TEST(SetContrastAndBrightness, WritesTheLowByteTwoPortsUp) {
  SimulatedBoard board;
  // 0x1234 does not fit in a byte, so only 0x34 goes out, in one write to port 0x302.
  set_contrast_and_brightness(board, base, 0x1234);
  EXPECT_EQ(board.contrast_and_brightness(), 0x34);
  EXPECT_EQ(board.port_log(), (std::vector<PortEvent>{{Kind::write, base + 2, 0x34, 1}}));
}

TEST(SetMemoryBase, DescribesTheFrameMemoryWithoutCopying) {
  imgdes img;
  img.stx = 5;  // whatever was there before goes
  {
    SimulatedBoard board;
    set_memory_base(board, img, segment);
    EXPECT_EQ(img.ibuff, board.frame_memory(segment));
    EXPECT_EQ(setpixelgray(img, 255, 233, 42), 0);
    // Pixel (255, 233) sits at 233 * 256 + 255 = 59903, the last byte of the frame, so this also
    // checks the row layout.
    EXPECT_EQ(board.frame_memory(segment)[frame_bytes - 1], 42);
  }
  // The descriptor keeps the memory after the board object is gone.
  EXPECT_EQ(getpixelgray(img, 255, 233), 42);
  EXPECT_EQ(img.iwidth, 256);
  EXPECT_EQ(img.ilength, 234);
  EXPECT_EQ(check_image_area(img), 0);
  EXPECT_EQ(img.stx, 0);
  EXPECT_EQ(img.endx, 255);
  EXPECT_EQ(img.endy, 233);
}

TEST(SetMemoryBase, NoFrameMemoryAtTheSegmentLeavesNoBuffer) {
  SimulatedBoard board;
  imgdes img;
  set_memory_base(board, img, 0xA000);
  EXPECT_EQ(img.ibuff, nullptr);
  // With a null buffer the pixel calls must return -1; no gray level is negative, so the value
  // cannot be taken for one.
  EXPECT_EQ(brighten(10, img, img), -1);
  EXPECT_EQ(getpixelgray(img, 0, 0), -1);
}

}  // namespace
