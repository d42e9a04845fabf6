// SPDX-License-Identifier: GPL-3.0-or-later
// A file system for the fault tests: passes every call through to a backing folder and fails one
// kind of call on demand, as a failing disk or a network file system would.
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

// The kinds of call that can fail, as named on the command line.
enum Fault {
    none,
    writeEio,
    writeEnospc,
    shortWrite,
    lostWrite,
    fsyncEio,
    closeEio,
    renameEio,
    chmodEperm,
    fsyncdirEio,
    shortRead,
    getattrHang,
    statfsHang,
    opendirHang,
    readdirHang,
    fsyncHoldFirst,
    writeHoldSecond,
    flushHoldFirst,
    truncateHoldFirst,
    truncateEio,
    removalHoldFirst
};
static const char* const faultNames[] = {"none",
                                         "write-eio",
                                         "write-enospc",
                                         "short-write",
                                         "lost-write",
                                         "fsync-eio",
                                         "close-eio",
                                         "rename-eio",
                                         "chmod-eperm",
                                         "fsyncdir-eio",
                                         "short-read",
                                         "getattr-hang",
                                         "statfs-hang",
                                         "opendir-hang",
                                         "readdir-hang",
                                         "fsync-hold-first",
                                         "write-hold-second",
                                         "flush-hold-first",
                                         "truncate-hold-first",
                                         "truncate-eio",
                                         "removal-hold-first"};

// At most this many bytes are taken by one write, or given by one read, while short writes or
// short reads are on.
enum { shortWriteSize = 64, shortReadSize = 64 };

static int backing = -1;
static enum Fault fault = none;
static const char* logPath;
static int tracing = 0; // the shape word "trace", below

// Returns the path below the backing folder that a path of this file system names.
static const char* relative(const char* path)
{
    return path[1] ? path + 1 : ".";
}

// Notes in the log that the fault struck, so that a test sees it did.
static void struck(void)
{
    const int log = open(logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (log < 0)
        return;
    const size_t length = strlen(faultNames[fault]);
    if (write(log, faultNames[fault], length) != (ssize_t)length || write(log, "\n", 1) != 1)
        perror("faultfs: log");
    close(log);
}

// Notes a call that changes a file's bytes in the log while tracing, one a line: "write OFFSET
// BYTES-IN-HEX", "truncate SIZE" or "fsync".
static void traces(const char* call, long long number, const char* bytes, size_t size)
{
    if (!tracing)
        return;
    char* const line = malloc(64 + 2 * size);
    if (!line)
        return;
    int length = sprintf(line, "%s", call);
    if (number >= 0)
        length += sprintf(line + length, " %lld", number);
    if (bytes) {
        line[length++] = ' ';
        for (size_t i = 0; i < size; ++i)
            length += sprintf(line + length, "%02x", (unsigned char)bytes[i]);
    }
    line[length++] = '\n';
    const int log = open(logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (log >= 0) {
        if (write(log, line, (size_t)length) != length)
            perror("faultfs: log");
        close(log);
    }
    free(line);
}

// Returns whether the fault of this kind is on, noting it when it strikes.
static int strikes(enum Fault kind)
{
    if (fault != kind)
        return 0;
    struck();
    return 1;
}

// A hang is armed by SIGUSR1 and ends for good with SIGUSR2 or when the file system is stopped, so
// that a test mounts and fills the file system before its drive stops answering.
static volatile sig_atomic_t hangArmed = 0;
static volatile sig_atomic_t hangEnded = 0;

// Notes in the log, with calls a signal handler may make, that the hang is armed.
static void armHang(int signal)
{
    (void)signal;
    hangArmed = 1;
    const int log = open(logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (log >= 0) {
        const ssize_t written = write(log, "armed\n", 6);
        (void)written;
        close(log);
    }
}

static void endHang(int signal)
{
    (void)signal;
    hangEnded = 1;
}

// Notes the fault and holds the call until the hang ends (SIGUSR2) or the file system is unmounted.
static void holdUntilHangEnds(void)
{
    struck();
    struct fuse_session* session = fuse_get_session(fuse_get_context()->fuse);
    while (!hangEnded && !fuse_session_exited(session)) {
        const struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
}

// Holds the call, as a drive that stopped answering does, while the hang of this kind is on; then
// the call goes on, as on a drive that has come back.
static void hangs(enum Fault kind)
{
    if (fault != kind || !hangArmed || hangEnded)
        return;
    holdUntilHangEnds();
}

// Holds the nth call of a kind (counted from 1) alone until SIGUSR2, while every other call goes
// on (the file system then runs a thread for each call): a drive that stalls one write while the
// next ones get through.
static void holdsNth(enum Fault kind, int* calls, int nth)
{
    if (fault != kind || __atomic_add_fetch(calls, 1, __ATOMIC_SEQ_CST) != nth)
        return;
    holdUntilHangEnds();
}

// Whether the fault holds one call while the others go on.
static int holdsOneCall(void)
{
    return fault == fsyncHoldFirst || fault == writeHoldSecond || fault == flushHoldFirst ||
           fault == truncateHoldFirst || fault == removalHoldFirst;
}

// Words that change how the drive answers, not whether: "untyped" lists every entry without its
// type, as NFS without READDIRPLUS and many FUSE drives do, so that each must be looked up;
// "slow-lookup" makes each lookup of a name take lookupDelayMs, as over a slow network. Joined by
// '+', they act together.
// "trace" notes in the log each write, truncation and sync of a file's bytes (see traces), in the
// order the drive takes them, so that a test can tell which states a crash could leave.
static const char* const shapeNames[] = {"untyped", "slow-lookup", "trace"};
static int untyped = 0;
static int slowLookup = 0;
enum { lookupDelayMs = 20 };

// Takes the shape words of a FAULT argument; returns whether it held only those.
static int takeShapes(const char* words)
{
    int* const flags[] = {&untyped, &slowLookup, &tracing};
    for (const char* word = words; *word;) {
        const char* end = strchr(word, '+');
        const size_t length = end ? (size_t)(end - word) : strlen(word);
        int known = 0;
        for (size_t i = 0; i < sizeof shapeNames / sizeof *shapeNames; ++i) {
            if (strlen(shapeNames[i]) == length && strncmp(word, shapeNames[i], length) == 0)
                known = *flags[i] = 1;
        }
        if (!known)
            return 0;
        word += length + (end ? 1 : 0);
    }
    return 1;
}

// Takes lookupDelayMs for a lookup of a name while slow lookups are on.
static void slowsLookup(const struct fuse_file_info* fi)
{
    if (!slowLookup || fi)
        return;
    const struct timespec pause = {0, lookupDelayMs * 1000 * 1000};
    nanosleep(&pause, NULL);
}

static int result(int value)
{
    return value < 0 ? -errno : value;
}

static void* fs_init(struct fuse_conn_info* connection, struct fuse_config* config)
{
    (void)connection;
    config->use_ino = 1;
    // A file removed while open goes at once, as on a local disk, not to a hidden name.
    config->hard_remove = 1;
    return NULL;
}

static int fs_getattr(const char* path, struct stat* st, struct fuse_file_info* fi)
{
    hangs(getattrHang);
    slowsLookup(fi);
    if (fi)
        return result(fstat((int)fi->fh, st));
    return result(fstatat(backing, relative(path), st, AT_SYMLINK_NOFOLLOW));
}

static int fs_readlink(const char* path, char* buffer, size_t size)
{
    const ssize_t length = readlinkat(backing, relative(path), buffer, size - 1);
    if (length < 0)
        return -errno;
    buffer[length] = '\0';
    return 0;
}

static int fs_mknod(const char* path, mode_t mode, dev_t device)
{
    return result(mknodat(backing, relative(path), mode, device));
}

static int fs_mkdir(const char* path, mode_t mode)
{
    return result(mkdirat(backing, relative(path), mode));
}

// Whether a name is hidden (starts with a dot), as the names of temporary files are.
static int hidden(const char* path)
{
    const char* name = strrchr(path, '/');
    return (name ? name + 1 : path)[0] == '.';
}

// The removals that "removal-hold-first" counts: unlinks, and renames from one hidden name to another.
static int removals = 0;

static int fs_unlink(const char* path)
{
    holdsNth(removalHoldFirst, &removals, 1);
    return result(unlinkat(backing, relative(path), 0));
}

static int fs_rmdir(const char* path)
{
    return result(unlinkat(backing, relative(path), AT_REMOVEDIR));
}

static int fs_symlink(const char* target, const char* path)
{
    return result(symlinkat(target, backing, relative(path)));
}

static int fs_rename(const char* from, const char* to, unsigned int flags)
{
    if (strikes(renameEio))
        return -EIO;
    if (hidden(from) && hidden(to))
        holdsNth(removalHoldFirst, &removals, 1);
    return result(renameat2(backing, relative(from), backing, relative(to), flags));
}

static int fs_link(const char* from, const char* to)
{
    return result(linkat(backing, relative(from), backing, relative(to), 0));
}

static int fs_chmod(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    if (strikes(chmodEperm))
        return -EPERM;
    if (fi)
        return result(fchmod((int)fi->fh, mode));
    return result(fchmodat(backing, relative(path), mode, 0));
}

static int fs_chown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi)
{
    if (fi)
        return result(fchown((int)fi->fh, uid, gid));
    return result(fchownat(backing, relative(path), uid, gid, AT_SYMLINK_NOFOLLOW));
}

static int fs_truncate(const char* path, off_t size, struct fuse_file_info* fi)
{
    static int truncations = 0;
    holdsNth(truncateHoldFirst, &truncations, 1);
    if (strikes(truncateEio))
        return -EIO;
    traces("truncate", (long long)size, NULL, 0);
    if (fi)
        return result(ftruncate((int)fi->fh, size));
    const int fd = openat(backing, relative(path), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    const int value = result(ftruncate(fd, size));
    close(fd);
    return value;
}

static int fs_utimens(const char* path, const struct timespec times[2], struct fuse_file_info* fi)
{
    if (fi)
        return result(futimens((int)fi->fh, times));
    return result(utimensat(backing, relative(path), times, AT_SYMLINK_NOFOLLOW));
}

static int fs_open(const char* path, struct fuse_file_info* fi)
{
    const int fd = openat(backing, relative(path), fi->flags | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    // Without direct I/O the kernel reads through its page cache and takes a short read for the
    // end of the file; with it, the caller gets the short read as it is.
    if (fault == shortRead)
        fi->direct_io = 1;
    return 0;
}

static int fs_create(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    const int fd = openat(backing, relative(path), fi->flags | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int fs_read(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info* fi)
{
    (void)path;
    if (size > shortReadSize && strikes(shortRead))
        size = shortReadSize;
    return result((int)pread((int)fi->fh, buffer, size, offset));
}

static int fs_write(const char* path, const char* buffer, size_t size, off_t offset,
                    struct fuse_file_info* fi)
{
    (void)path;
    static int writes = 0;
    holdsNth(writeHoldSecond, &writes, 2);
    if (strikes(writeEio))
        return -EIO;
    if (strikes(writeEnospc))
        return -ENOSPC;
    // Taken and reported as written, but never stored.
    if (strikes(lostWrite))
        return (int)size;
    if (size > shortWriteSize && strikes(shortWrite))
        size = shortWriteSize;
    traces("write", (long long)offset, buffer, size);
    return result((int)pwrite((int)fi->fh, buffer, size, offset));
}

static int fs_statfs(const char* path, struct statvfs* st)
{
    (void)path;
    hangs(statfsHang);
    return result(fstatvfs(backing, st));
}

// Called on every close of the file: where a network file system reports a failed write.
static int fs_flush(const char* path, struct fuse_file_info* fi)
{
    (void)path;
    static int flushes = 0;
    holdsNth(flushHoldFirst, &flushes, 1);
    if (strikes(closeEio))
        return -EIO;
    return result(close(dup((int)fi->fh)));
}

static int fs_release(const char* path, struct fuse_file_info* fi)
{
    (void)path;
    close((int)fi->fh);
    return 0;
}

static int fs_fsync(const char* path, int dataOnly, struct fuse_file_info* fi)
{
    (void)path;
    static int fsyncs = 0;
    holdsNth(fsyncHoldFirst, &fsyncs, 1);
    traces("fsync", -1, NULL, 0);
    if (strikes(fsyncEio))
        return -EIO;
    return result(dataOnly ? fdatasync((int)fi->fh) : fsync((int)fi->fh));
}

static int fs_opendir(const char* path, struct fuse_file_info* fi)
{
    hangs(opendirHang);
    const int fd = openat(backing, relative(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return -errno;
    }
    fi->fh = (uint64_t)(uintptr_t)dir;
    return 0;
}

static int fs_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset,
                      struct fuse_file_info* fi, enum fuse_readdir_flags flags)
{
    (void)path;
    (void)offset;
    (void)flags;
    hangs(readdirHang);
    DIR* dir = (DIR*)(uintptr_t)fi->fh;
    rewinddir(dir);
    for (struct dirent* entry; (entry = readdir(dir));) {
        struct stat st = {.st_ino = entry->d_ino, .st_mode = untyped ? 0 : (mode_t)DTTOIF(entry->d_type)};
        if (fill(buffer, entry->d_name, &st, 0, 0))
            break;
    }
    return 0;
}

static int fs_releasedir(const char* path, struct fuse_file_info* fi)
{
    (void)path;
    closedir((DIR*)(uintptr_t)fi->fh);
    return 0;
}

static int fs_fsyncdir(const char* path, int dataOnly, struct fuse_file_info* fi)
{
    (void)path;
    (void)dataOnly;
    if (strikes(fsyncdirEio))
        return -EIO;
    return result(fsync(dirfd((DIR*)(uintptr_t)fi->fh)));
}

// Takes and gives back locks on the backing file itself: the kernel takes each name of a file here
// for a file of its own, and two names of one file share its locks only through the backing one,
// as on a disk. Each open of the file system is one open of the backing file, which owns its locks.
static int fs_lock(const char* path, struct fuse_file_info* fi, int command, struct flock* lock)
{
    (void)path;
    struct flock own = *lock;
    own.l_pid = 0;
    const int ofdCommand = command == F_GETLK    ? F_OFD_GETLK
                           : command == F_SETLKW ? F_OFD_SETLKW
                                                 : F_OFD_SETLK;
    if (fcntl((int)fi->fh, ofdCommand, &own) != 0)
        return -errno;
    if (command == F_GETLK)
        *lock = own;
    return 0;
}

static int fs_access(const char* path, int mode)
{
    return result(faccessat(backing, relative(path), mode, 0));
}

static const struct fuse_operations operations = {
    .init = fs_init,
    .getattr = fs_getattr,
    .readlink = fs_readlink,
    .mknod = fs_mknod,
    .mkdir = fs_mkdir,
    .unlink = fs_unlink,
    .rmdir = fs_rmdir,
    .symlink = fs_symlink,
    .rename = fs_rename,
    .link = fs_link,
    .chmod = fs_chmod,
    .chown = fs_chown,
    .truncate = fs_truncate,
    .open = fs_open,
    .read = fs_read,
    .write = fs_write,
    .statfs = fs_statfs,
    .flush = fs_flush,
    .release = fs_release,
    .fsync = fs_fsync,
    .opendir = fs_opendir,
    .readdir = fs_readdir,
    .releasedir = fs_releasedir,
    .fsyncdir = fs_fsyncdir,
    .create = fs_create,
    .utimens = fs_utimens,
    .access = fs_access,
    .lock = fs_lock,
};

int main(int argc, char** argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: faultfs BACKING-FOLDER MOUNT-POINT FAULT LOG\nfaults:");
        for (size_t i = 0; i < sizeof faultNames / sizeof *faultNames; ++i)
            fprintf(stderr, " %s", faultNames[i]);
        fputc('\n', stderr);
        return 2;
    }
    backing = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (backing < 0) {
        perror(argv[1]);
        return 1;
    }
    for (size_t i = 0; i < sizeof faultNames / sizeof *faultNames; ++i) {
        if (strcmp(argv[3], faultNames[i]) == 0)
            fault = (enum Fault)i;
    }
    if (fault == none && strcmp(argv[3], faultNames[none]) != 0 && !takeShapes(argv[3])) {
        fprintf(stderr, "faultfs: no fault named %s\n", argv[3]);
        return 2;
    }
    logPath = argv[4];
    struct sigaction arm = {.sa_handler = armHang};
    struct sigaction end = {.sa_handler = endHang};
    sigaction(SIGUSR1, &arm, NULL);
    sigaction(SIGUSR2, &end, NULL);
    // In the foreground, one thread but where one call is held: the test stops it with SIGTERM, and
    // calls come in order.
    char* fuseArguments[] = {argv[0], "-f", "-o", "fsname=faultfs,subtype=faultfs", argv[2], "-s", NULL};
    return fuse_main(holdsOneCall() ? 5 : 6, fuseArguments, &operations, NULL);
}
