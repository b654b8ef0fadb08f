#pragma once
// A simulated frame-grabber board: it answers the status bits in the order a real board
// does, fills its frame memory with a test pattern when a commanded capture ends, and
// keeps a log of the port traffic. Faults make it stop answering at one step.
//
// The board counts status reads instead of time, so a run is the same on every machine:
// after power-on and after every capture it is busy (bits 3 and 4 set) for busy_reads
// reads; a capture command written while it is ready starts a capture whose bit 1 is
// clear for start_reads reads, then set for capture_reads reads; the read after that
// finds bit 1 clear again and the frame in memory.
#include <cstdint>
#include <vector>

#include "imageops/frame_grabber_board.h"

enum class BoardFault {
  none,
  stays_busy,       // bits 3 and 4 never clear
  ignores_command,  // the capture command is never taken: bit 1 never sets
  never_finishes,   // bit 1 sets and stays set
};

struct SimulatedBoardSettings {
  uint16_t base_port = 0x300;
  uint16_t segment = 0xD000;
  int busy_reads = 3;
  int start_reads = 2;
  int capture_reads = 4;
  BoardFault fault = BoardFault::none;
};

// One port access; identical reads in a row are kept as one event with a count, so a
// long wait does not grow the log.
struct PortEvent {
  enum class Kind { read, write };
  Kind kind;
  uint16_t port;
  uint8_t value;
  int64_t count = 1;
  bool operator==(const PortEvent&) const = default;
};

class SimulatedBoard final : public FrameGrabberBoard {
 public:
  // Status bits that carry no meaning for the capture; set so that a caller that
  // compares the whole byte instead of masking its bits is caught.
  static constexpr uint8_t idle_status = 0xE5;

  explicit SimulatedBoard(SimulatedBoardSettings settings = {});

  uint8_t read_port(uint16_t port) override;
  void write_port(uint16_t port, uint8_t value) override;
  std::shared_ptr<uint8_t[]> frame_memory(uint16_t segment) override;

  // The level that the board captures at (x, y): 6 bits, 0 to 63, asymmetric in x and y.
  static uint8_t test_pattern(int x, int y);

  const std::vector<PortEvent>& port_log() const { return log_; }
  int frames_captured() const { return frames_; }
  // The last byte written to the contrast and brightness port, or -1 before any.
  int contrast_and_brightness() const { return contrast_and_brightness_; }

 private:
  enum class Phase { busy, ready, starting, capturing };

  uint8_t next_status();
  void begin_busy();
  void fill_frame();
  void record(PortEvent::Kind kind, uint16_t port, uint8_t value);

  SimulatedBoardSettings settings_;
  std::shared_ptr<uint8_t[]> memory_;
  Phase phase_ = Phase::busy;
  int reads_left_ = 0;
  int frames_ = 0;
  int contrast_and_brightness_ = -1;
  std::vector<PortEvent> log_;
};
