// Ends the run when the X connection breaks, before anything can wait on the dead server.
#include "platform/display_loss.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>

#include "platform/settings.h"

namespace platform {
namespace {

// The X library calls this once it finds the connection gone, from inside whatever call
// found it. It must not return and the program must not exit normally either: exit()
// would run the static destructors, whose window teardown waits for replies that will
// never come. So the run ends here and now; what was printed is flushed first, and
// screenshots already written are complete files, since none is written during an X call.
// The connection library reads a closed connection before it writes to it, so a gone
// server shows here and not as a broken pipe.
int end_on_lost_connection(::Display*) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: lost the connection to the display server\n", program_name());
  _exit(1);
}

}  // namespace

void end_run_when_display_is_lost() {
  // The handler is the X library's own process-wide one, so it also covers the connection
  // that SDL opened with the library it loads itself: both are the same libX11.so.6.
  XSetIOErrorHandler(end_on_lost_connection);
}

}  // namespace platform
