#pragma once
// The console services: text at the cursor (drawn on the graphics screen, and always
// mirrored byte for byte to standard output), the cursor, key waits and the integer read.
#include <cstdint>
#include <string_view>

namespace console {

// Formatted output at the cursor; unbuffered, so text is shown where the cursor was set.
void printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes `text` and a line break.
void puts(const char* text);
void write(std::string_view text);

// Places the text cursor; column and line count from 1.
void gotoxy(int column, int line);

// Waits for one key and returns its code. In a graphics mode the screen is first written
// to THINLAB_SCREENSHOT when that is set. At end of input it returns -1 at once.
int getch();

// True when a key is waiting; never blocks.
bool kbhit();

enum class Answer { number, not_a_number, end_of_input };
struct IntAnswer {
  Answer kind;
  int value;  // meaningful for Answer::number
};
// Reads one decimal integer answer (one line): from standard input when that is not a
// terminal, else from the window (echoed at the cursor) or the terminal.
IntAnswer read_int();

// Clears the text screen: the terminal's clear sequence when standard output is a
// terminal, nothing otherwise.
void clear_text_screen();

}  // namespace console
