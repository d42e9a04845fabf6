// SPDX-License-Identifier: GPL-3.0-or-later
// Windows sends a window program no signals to end: it closes the windows or ends the session.
#include "system/endsignals.h"

namespace quilmet {

void quitOnEndSignals() {}

void keepRunningPastFileSizeLimit() {}

void endByCaughtSignal() {}

} // namespace quilmet
