#pragma once
// Finds a file by name the way the programs' fixed names ("TEST.TIF") expect: the exact
// name first, then a match without regard to case in the name's own folder.
#include <string>

// The path to open or create for `fname`: `fname` itself when it exists or when no entry
// of its folder matches it without regard to case, else the matching entry (the first in
// byte order when several match). Only the last part of the name is matched that way.
std::string find_file_name(const std::string& fname);
