#pragma once
// Whether a close of the program has been asked for by someone who does not wait for an answer:
// the system (SIGTERM, SIGHUP, SIGINT: a log-out, a shutdown) or a second plain start taking the
// program's place. One answer for the whole program: every step of the start asks it before it
// shows a box or a window, and every box shown once it holds ends as cancelled. Once asked, it
// stays asked for the rest of the process.
namespace closing {

// Marks the close as asked. Safe in a signal handler.
void Ask();
// Whether a close has been asked for. Any thread.
bool Asked();

} // namespace closing
