// SPDX-License-Identifier: MIT
/* Makes one file operation fail, as a full or failing disk would, so that a
 * test can watch what a program does then. Loaded with LD_PRELOAD:
 *
 *   FAILIO_CALL   open (open, openat), write, fsync, fdatasync, close,
 *                 rename (rename, renameat, renameat2)
 *   FAILIO_NTH    which call of that kind fails, counting from 1
 *   FAILIO_ERRNO  the errno it fails with (28 is ENOSPC, 5 is EIO)
 *
 *   FAILIO_TRACE  a file to append one line to for each fsync and rename:
 *                 "fsync dir PATH", "fsync file PATH", "rename FROM TO"
 *                 (the fsync's PATH as the kernel names the descriptor), so
 *                 that a test can see what was flushed and in which order
 *
 * Calls are counted (and traced) only between failio_start() and
 * failio_stop(), which the program finds with dlsym, so that its own
 * start-up is not counted. Only the Nth call fails; every other call goes
 * through unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

enum kind { K_OPEN, K_WRITE, K_FSYNC, K_FDATASYNC, K_CLOSE, K_RENAME, K_COUNT };
static const char* const kind_names[K_COUNT] = {"open", "write", "fsync", "fdatasync", "close", "rename"};

static int armed;
static int fired;
static int target = K_COUNT;
static long nth;
static int fail_errno;
static long counts[K_COUNT];
static int trace_fd = -1;

static void* real(const char* name);

__attribute__((visibility("default"))) void failio_start(void) {
    const char* call = getenv("FAILIO_CALL");
    const char* n = getenv("FAILIO_NTH");
    const char* e = getenv("FAILIO_ERRNO");
    target = K_COUNT;
    for (int k = 0; call && k < K_COUNT; ++k)
        if (strcmp(call, kind_names[k]) == 0) target = k;
    nth = n ? strtol(n, NULL, 10) : 0;
    fail_errno = e ? (int)strtol(e, NULL, 10) : EIO;
    memset(counts, 0, sizeof counts);
    fired = 0;
    const char* trace = getenv("FAILIO_TRACE");
    if (trace && trace_fd < 0) {
        int (*real_open)(const char*, int, ...) = (int (*)(const char*, int, ...))real("open");
        trace_fd = real_open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }
    armed = 1;
}

__attribute__((visibility("default"))) void failio_stop(void) { armed = 0; }

/* Appends one line to the trace, past the write wrapper so as not to count it. */
static void trace_line(const char* what, const char* a, const char* b) {
    if (!armed || trace_fd < 0) return;
    char line[8400];
    const int n = snprintf(line, sizeof line, "%s %s%s%s\n", what, a, b ? " " : "", b ? b : "");
    if (n <= 0) return;
    ssize_t (*real_write)(int, const void*, size_t) = (ssize_t(*)(int, const void*, size_t))real("write");
    real_write(trace_fd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
}

static void trace_fsync(int fd) {
    if (!armed || trace_fd < 0) return;
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    path[n > 0 ? n : 0] = '\0';
    struct stat st;
    const int dir = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    trace_line(dir ? "fsync dir" : "fsync file", path, NULL);
}

/* Names relative to a descriptor are traced as given. */
static void trace_rename(const char* from, const char* to) { trace_line("rename", from, to); }

/* Whether the call armed since failio_start() was reached. */
__attribute__((visibility("default"))) int failio_fired(void) { return fired; }

static int should_fail(enum kind k) {
    if (!armed || (int)k != target) return 0;
    if (++counts[k] != nth) return 0;
    fired = 1;
    return 1;
}

static void* real(const char* name) {
    void* f = dlsym(RTLD_NEXT, name);
    if (f == NULL) {
        fprintf(stderr, "failio: no %s after this library\n", name);
        abort();
    }
    return f;
}

#define REAL(name, ret, params)                                                                                        \
    static ret(*real_##name) params;                                                                                   \
    if (!real_##name) real_##name = (ret(*) params)real(#name)

static int open_mode(int flags, va_list ap) {
    return (flags & O_CREAT) || (flags & __O_TMPFILE) == __O_TMPFILE ? va_arg(ap, int) : 0;
}

int open(const char* path, int flags, ...) {
    REAL(open, int, (const char*, int, ...));
    va_list ap;
    va_start(ap, flags);
    const int mode = open_mode(flags, ap);
    va_end(ap);
    if (should_fail(K_OPEN)) {
        errno = fail_errno;
        return -1;
    }
    return real_open(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    REAL(open64, int, (const char*, int, ...));
    va_list ap;
    va_start(ap, flags);
    const int mode = open_mode(flags, ap);
    va_end(ap);
    if (should_fail(K_OPEN)) {
        errno = fail_errno;
        return -1;
    }
    return real_open64(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    REAL(openat, int, (int, const char*, int, ...));
    va_list ap;
    va_start(ap, flags);
    const int mode = open_mode(flags, ap);
    va_end(ap);
    if (should_fail(K_OPEN)) {
        errno = fail_errno;
        return -1;
    }
    return real_openat(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    REAL(openat64, int, (int, const char*, int, ...));
    va_list ap;
    va_start(ap, flags);
    const int mode = open_mode(flags, ap);
    va_end(ap);
    if (should_fail(K_OPEN)) {
        errno = fail_errno;
        return -1;
    }
    return real_openat64(dirfd, path, flags, mode);
}

ssize_t write(int fd, const void* buffer, size_t size) {
    REAL(write, ssize_t, (int, const void*, size_t));
    if (should_fail(K_WRITE)) {
        errno = fail_errno;
        return -1;
    }
    return real_write(fd, buffer, size);
}

int fsync(int fd) {
    REAL(fsync, int, (int));
    trace_fsync(fd);
    if (should_fail(K_FSYNC)) {
        errno = fail_errno;
        return -1;
    }
    return real_fsync(fd);
}

int fdatasync(int fd) {
    REAL(fdatasync, int, (int));
    if (should_fail(K_FDATASYNC)) {
        errno = fail_errno;
        return -1;
    }
    return real_fdatasync(fd);
}

/* Linux frees the descriptor even when close reports an error. */
int close(int fd) {
    REAL(close, int, (int));
    const int failing = should_fail(K_CLOSE);
    const int r = real_close(fd);
    if (failing) {
        errno = fail_errno;
        return -1;
    }
    return r;
}

int rename(const char* from, const char* to) {
    REAL(rename, int, (const char*, const char*));
    trace_rename(from, to);
    if (should_fail(K_RENAME)) {
        errno = fail_errno;
        return -1;
    }
    return real_rename(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    REAL(renameat, int, (int, const char*, int, const char*));
    trace_rename(from, to);
    if (should_fail(K_RENAME)) {
        errno = fail_errno;
        return -1;
    }
    return real_renameat(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
    REAL(renameat2, int, (int, const char*, int, const char*, unsigned int));
    trace_rename(from, to);
    if (should_fail(K_RENAME)) {
        errno = fail_errno;
        return -1;
    }
    return real_renameat2(fromDir, from, toDir, to, flags);
}
