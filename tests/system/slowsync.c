// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded into a child, makes each file sync take a slow disk's time: 50 ms before fsync and
// fdatasync do their work, so that kills at random moments fall where a real disk spends its time.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <time.h>

static void waitLikeADisk(void)
{
    struct timespec left = {0, 50 * 1000 * 1000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR)
        ;
}

int fsync(int fd)
{
    static int (*real)(int);
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    waitLikeADisk();
    return real(fd);
}

int fdatasync(int fd)
{
    static int (*real)(int);
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    waitLikeADisk();
    return real(fd);
}
