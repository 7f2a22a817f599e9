#pragma once
// Start-up flags shared by the program's entry, the main form's start-up and the splash.

// Start-up must end the program before or instead of the message loop. Moves once from false to
// true and is never cleared.
extern bool EarlyTermination;
// The main form's creation handler is running and the form has not been shown yet.
extern bool StartingUp;
