#pragma once
// An Xvfb server on a display number of its own choosing, for window tests and
// benchmarks; stopped when the object goes, or earlier with stop(). name() is empty when
// no server could start.
#include <sys/types.h>

#include <string>

class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  const std::string& name() const { return name_; }  // e.g. ":3"
  // Ends the server now, as a closing X session would; its clients lose their connection.
  void stop();

 private:
  pid_t pid_ = -1;
  std::string name_;
};
