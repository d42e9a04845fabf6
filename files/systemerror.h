// SPDX-License-Identifier: GPL-3.0-or-later
// The reasons the system gives for a failed file operation, told in the program's language.
#pragma once

#include <QString>

namespace quilmet {

// Returns a short Japanese reason for the common errno values of file operations, and the C
// library's own text in the user's locale for any other value.
QString systemErrorReason(int errorNumber);

} // namespace quilmet
