// The Windows console's events as the handler of console.cpp answers them, for the tests that
// play the system's part. Not for the engine.
#pragma once

namespace plat {

// How long the handler holds the process for a console event of this type (CTRL_*_EVENT), in
// milliseconds: 0 for those after which the process goes on by itself.
unsigned long ClosingWaitMs(unsigned long type);
// The handler the system calls on a console event (after CatchInterrupt); tests call it as the
// system would. Returns TRUE.
int HandleConsoleEvent(unsigned long type);

}  // namespace plat
