// SPDX-License-Identifier: GPL-3.0-or-later
// The program's heap as the GNU C library keeps it: built where the build found malloc_trim.
#include "system/heap.h"

#include <malloc.h>

namespace quilmet {

void useOneHeap()
{
    ::mallopt(M_ARENA_MAX, 1);
}

void trimFreedMemory()
{
    ::malloc_trim(0);
}

} // namespace quilmet
