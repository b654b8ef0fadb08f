#pragma once
// The frame-grabber board as the image layer reaches it: byte-wide I/O ports and a frame
// memory mapped at a memory segment.
//
// The board's own interface, relative to a base port B that the caller chooses:
//   B       read   status: a capture starts only while bits 3 and 4 (0x18) are clear;
//                  bit 1 (0x02) is set and then cleared again by the board while it
//                  captures a frame
//   B + 2   write  contrast and brightness setting, one byte
//   0x2C0   write  capture command: 1 captures one frame
// The frame memory holds 256 columns x 234 rows, one byte a pixel, row after row.
#include <cstdint>
#include <memory>

constexpr uint16_t capture_command_port = 0x2C0;
constexpr uint8_t capture_command = 1;
constexpr uint8_t status_busy_bits = 0x18;
constexpr uint8_t status_capturing_bit = 0x02;
constexpr uint16_t contrast_port_offset = 2;

constexpr int16_t frame_width = 256;
constexpr int16_t frame_rows = 234;
constexpr int32_t frame_bytes = int32_t{frame_width} * frame_rows;

class FrameGrabberBoard {
 public:
  virtual ~FrameGrabberBoard() = default;

  // What the port answers; a port that nothing answers reads 0xFF, as on a PC bus.
  virtual uint8_t read_port(uint16_t port) = 0;
  virtual void write_port(uint16_t port, uint8_t value) = 0;
  // The frame_bytes of frame memory mapped at `segment` (offset 0), or empty when no
  // frame memory is mapped there. The pointer shares ownership, so a descriptor that
  // refers to the frame memory stays valid after the board object is gone.
  virtual std::shared_ptr<uint8_t[]> frame_memory(uint16_t segment) = 0;
};
