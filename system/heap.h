// SPDX-License-Identifier: GPL-3.0-or-later
// The program's heap as the C library keeps it.
#pragma once

namespace quilmet {

// Makes every thread take its memory from the one heap, so that what a thread off the UI thread
// allocated (the names of a listing) and the windows freed is given back by trimFreedMemory too: a
// heap of a thread's own keeps the memory freed in it. To be called before any thread starts.
void useOneHeap();

// Gives the memory that the heap holds freed back to the system, where the C library can.
void trimFreedMemory();

} // namespace quilmet
