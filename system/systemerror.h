// SPDX-License-Identifier: GPL-3.0-or-later
// The reasons the system gives for a failed file operation, told in the program's language.
#pragma once

#include <QString>

namespace quilmet {

// Returns a short Japanese reason for each errno value that a file operation of the program can
// give, and the C library's own text in the user's locale for any other value.
QString systemErrorReason(int errorNumber);

#ifdef Q_OS_WIN
// Returns a short Japanese reason for the common GetLastError values of file operations, and the
// system's own text in the user's language for any other value.
QString windowsErrorReason(unsigned long error);
#endif

} // namespace quilmet
