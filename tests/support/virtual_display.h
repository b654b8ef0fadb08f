#pragma once
// An Xvfb server on a display number of its own choosing, for window tests and
// benchmarks; stopped when the object goes. name() is empty when no server could start.
#include <sys/types.h>

#include <string>

class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  const std::string& name() const { return name_; }  // e.g. ":3"

 private:
  pid_t pid_ = -1;
  std::string name_;
};
