// SPDX-License-Identifier: GPL-3.0-or-later
// The program's heap as the C library keeps it.
#pragma once

namespace quilmet {

// Gives the memory that the heap holds freed back to the system, where the C library can.
void trimFreedMemory();

} // namespace quilmet
