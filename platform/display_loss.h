#pragma once
// What happens when the connection to the X display server breaks under a running window.

namespace platform {

// From now on a broken connection to the X server (the server stopped, or it killed this
// client) ends the program at once: one line on standard error, exit status 1. Call it
// once the window backend has connected.
void end_run_when_display_is_lost();

}  // namespace platform
