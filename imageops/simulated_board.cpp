// The simulated frame-grabber board: status bits driven by a count of reads.
#include "imageops/simulated_board.h"

// Runs a state machine that moves only on port accesses: status reads go through next_status,
// which counts down reads_left_ and changes phase, and a command accepted by write_port moves
// ready to starting. A capture therefore finishes only if the caller keeps polling. Every capture
// rewrites the one buffer that frame_memory shares out.
SimulatedBoard::SimulatedBoard(SimulatedBoardSettings settings)
    : settings_(settings), memory_(std::make_shared<uint8_t[]>(frame_bytes)) {
  begin_busy();
}

void SimulatedBoard::begin_busy() {
  phase_ = Phase::busy;
  reads_left_ = settings_.busy_reads;
}

uint8_t SimulatedBoard::next_status() {
  switch (phase_) {
    case Phase::busy:
      if (settings_.fault == BoardFault::stays_busy) return idle_status | status_busy_bits;
      if (reads_left_ > 0) {
        --reads_left_;
        return idle_status | status_busy_bits;
      }
      // The phase turns ready only on this read, the fourth with busy_reads at 3; a command
      // written earlier is dropped.
      phase_ = Phase::ready;
      return idle_status;
    case Phase::ready:
      return idle_status;
    case Phase::starting:
      if (reads_left_ > 0) {
        --reads_left_;
        return idle_status;
      }
      // The read that ends the start delay already reports the capture: with the defaults, reads 1
      // and 2 after the command show bit 1 clear, 3 to 6 set, 7 clear.
      phase_ = Phase::capturing;
      reads_left_ = settings_.capture_reads;
      [[fallthrough]];
    case Phase::capturing:
      if (settings_.fault == BoardFault::never_finishes || reads_left_ > 0) {
        if (reads_left_ > 0) --reads_left_;
        return idle_status | status_capturing_bit;
      }
      // The frame is in memory by the time the caller sees bit 1 clear.
      fill_frame();
      begin_busy();
      return idle_status;
  }
  return idle_status;
}

uint8_t SimulatedBoard::read_port(uint16_t port) {
  const uint8_t value = port == settings_.base_port ? next_status() : 0xFF;
  record(PortEvent::Kind::read, port, value);
  return value;
}

void SimulatedBoard::write_port(uint16_t port, uint8_t value) {
  record(PortEvent::Kind::write, port, value);
  if (port == settings_.base_port + contrast_port_offset) {
    contrast_and_brightness_ = value;
  } else if (port == capture_command_port && value == capture_command &&
             phase_ == Phase::ready && settings_.fault != BoardFault::ignores_command) {
    // A command while busy is dropped, as the board cannot take it then.
    phase_ = Phase::starting;
    reads_left_ = settings_.start_reads;
  }
}

std::shared_ptr<uint8_t[]> SimulatedBoard::frame_memory(uint16_t segment) {
  if (segment != settings_.segment) return nullptr;
  return memory_;
}

uint8_t SimulatedBoard::test_pattern(int x, int y) {
  // The weight 3 tells swapped axes apart: (10, 20) gives 70 % 64 = 6, (20, 10) gives 50.
  return static_cast<uint8_t>((x + 3 * y) % 64);
}

void SimulatedBoard::fill_frame() {
  for (int y = 0; y < frame_rows; ++y)
    for (int x = 0; x < frame_width; ++x) memory_[y * frame_width + x] = test_pattern(x, y);
  ++frames_;
}

void SimulatedBoard::record(PortEvent::Kind kind, uint16_t port, uint8_t value) {
  if (kind == PortEvent::Kind::read && !log_.empty()) {
    PortEvent& last = log_.back();
    // Only the newest entry can absorb a read, so the log keeps the order of the traffic.
    if (last.kind == kind && last.port == port && last.value == value) {
      ++last.count;
      return;
    }
  }
  log_.push_back({kind, port, value});
}
