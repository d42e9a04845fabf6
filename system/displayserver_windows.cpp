// SPDX-License-Identifier: GPL-3.0-or-later
// The display server that the program's windows are shown on: Windows' own.
#include "system/displayserver.h"

namespace quilmet {

void preferXWhereOffered() {}

} // namespace quilmet
