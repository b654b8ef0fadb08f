#pragma once
// The one error type of the toolkit's library: what went wrong, in words a user can act on.
#include <stdexcept>
#include <string>

namespace thinlab {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace thinlab
