#pragma once
// Further gray-level operations (brightness, contrast, two kinds of histogram
// flattening, pixellation) and the frame-grabber operations, with the kit's operations
// behind them. No program calls them; they complete the image layer.
//
// All of them check their arguments first (-5), then the areas (-1), before any pixel is
// written. Source and result correspond as in the other operations: the work size comes
// from the source area, the result contributes only the corner of its area.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "imageops/frame_grabber_board.h"
#include "imageops/imgdes.h"

// ---- Gray levels ---------------------------------------------------------------------

// v + amount, clamped to 0-255; -5 for an amount outside -255 to 255.
int16_t brighten(int16_t amount, imgdes& src, imgdes& res);
// Stretches low..high to 0..255: 0 for v <= low, 255 for v >= high, in between
// (v - low) * 255 / (high - low) rounded down. Reversed bounds are exchanged first;
// then -5 for low < 0 or high > 255.
int16_t contrast_enhancement(int16_t low, int16_t high, imgdes& src, imgdes& res);
// Maps each level to its share of the cumulative histogram, the end levels counted
// half. An area whose weighted total is 0 (one pixel of 0 or 255, or one of each) is
// copied unchanged.
int16_t Linearize(imgdes& src, imgdes& res);
// Flattens the histogram by moving pixels of crowded levels up one level per pass, at
// most `passes` passes; Esc at the console stops it. 0 when it became flat; -12 when it
// did not, when stopped, and for passes = 0; -5 for passes < 0.
int16_t Equalize(int16_t passes, imgdes& src, imgdes& res);
// Replaces each whole size x size block of the area by its mean, blocks from the top
// left; the leftover columns and rows keep the source. -5 unless 2 <= size <= the
// smaller side of the area and size <= 63.
int16_t pixellation(int16_t size, imgdes& src, imgdes& res);

// Whether histoequalize polls the console for Esc between passes.
enum class EscapeKey : int16_t { ignored = 0, stops = 1 };

// A key waiting at the console, read; nothing when none waits. Never blocks.
using KeyPoll = std::function<std::optional<int>()>;
std::optional<int> poll_console_key();

int16_t changebright(int16_t amount, imgdes& src, imgdes& res);
int16_t expandcontrast(int16_t low, int16_t high, imgdes& src, imgdes& res);
int16_t histolinearize(imgdes& src, imgdes& res);
int16_t histoequalize(int16_t passes, EscapeKey escape, imgdes& src, imgdes& res,
                      const KeyPoll& poll_key = poll_console_key);
int16_t pixellize(int16_t size, imgdes& src, imgdes& res);
// v * factor, 255 where that exceeds 255; -5 for a factor outside 0-255.
int16_t multiply(int16_t factor, imgdes& src, imgdes& res);

// ---- Frame-grabber board -------------------------------------------------------------

// How long capture_an_image waits for each answer of the board; a frame takes 40 ms.
constexpr std::chrono::milliseconds board_wait_limit{1000};

// Waits until the board at base port `port` is free, commands a capture, waits for the
// capture to start and end, then scales the area of `img` (normally the frame memory,
// see set_memory_base) by 4 since the board captures 6-bit levels. Returns the scaling's
// status, or -20 with `img` untouched when the board does not answer within
// `wait_limit` at any of the three waits.
int16_t capture_an_image(FrameGrabberBoard& board, uint16_t port, imgdes& img,
                         std::chrono::milliseconds wait_limit = board_wait_limit);
// Writes the low byte of `value` to port + 2.
void set_contrast_and_brightness(FrameGrabberBoard& board, uint16_t port, int16_t value);
// Makes `img` a 256 x 234 descriptor of the frame memory at `segment`, sharing it
// rather than allocating. Without frame memory there the descriptor has no buffer, so
// every operation on it fails the area check.
void set_memory_base(FrameGrabberBoard& board, imgdes& img, uint16_t segment);
// The board needs no register set-up; kept so that callers written for it still build.
void set_register_base();
