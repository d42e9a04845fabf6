// SPDX-License-Identifier: GPL-3.0-or-later
// The program's heap as the C library keeps it.
#include "system/heap.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quilmet {

void trimFreedMemory()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

} // namespace quilmet
