#pragma once
// Keys and lines from standard input: a pipe or file byte by byte, or a terminal switched
// to single keys without echo for as long as one key is read.
#include <optional>
#include <string>

namespace platform {

// One key (one byte); -1 at end of input or when standard input cannot be read.
int read_input_key();

// True when a key (or the end of input) is waiting on standard input; never blocks.
bool input_key_waiting();

// One line without its line break; nullopt at end of input before any character.
std::optional<std::string> read_input_line();

bool input_is_terminal();
bool output_is_terminal();

}  // namespace platform
