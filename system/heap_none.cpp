// SPDX-License-Identifier: GPL-3.0-or-later
// The program's heap where the C library gives no way to hand its freed memory back: it keeps it.
#include "system/heap.h"

namespace quilmet {

void useOneHeap() {}

void trimFreedMemory() {}

} // namespace quilmet
