// SPDX-License-Identifier: GPL-3.0-or-later
// The system's requests to end the program, turned into the end of its event loop.
#pragma once

namespace quilmet {

// Makes SIGTERM, SIGHUP and SIGINT end the application's event loop as 終了 does, so that what runs
// at the end runs; a second such signal ends the process at once, as the system's default would.
// Windows asks a window program to end through its windows and its session, which Qt already
// turns into the same end: there this does nothing.
void quitOnEndSignals();

// Makes a write past the file size limit (RLIMIT_FSIZE, which a login or a container may set) fail
// with EFBIG, as the writer reports, instead of ending the process by SIGXFSZ. Windows has no
// such signal: there this does nothing.
void keepRunningPastFileSizeLimit();

// Ends the process by the signal that ended the event loop, if one did, so that whoever started
// it sees it ended by that signal; otherwise returns.
void endByCaughtSignal();

} // namespace quilmet
