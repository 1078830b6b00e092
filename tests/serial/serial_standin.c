/* A serial port that stands in at the system-call level, preloaded into a program under test.
 * Opening the path in KIT_STANDIN_PATH gives a descriptor of /dev/null (harmless: nothing is
 * read or written through it); TIOCMGET on that descriptor answers a CTS line that follows the
 * bits of the file KIT_STANDIN_PATTERN (first bit in bit 7, repeated without end) at
 * 1,193,182 / 72 bits a second of the monotonic clock, from the moment of the open. With
 * KIT_STANDIN_VANISH_MS set, TIOCMGET fails with EIO from that many milliseconds after the open
 * on, as when the port is unplugged. Every other call goes to the C library as it is. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

enum { max_pattern = 1 << 20 };

#include <stdatomic.h>

/* Set by the program's open, read by its clock thread. */
static _Atomic int standin_fd = -1;
static _Atomic uint64_t opened_ns;
static uint8_t pattern[max_pattern];
static size_t pattern_bytes;
static long vanish_ms = -1;

static uint64_t monotonic_ns(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
}

static int is_standin(const char* path) {
    const char* chosen = getenv("KIT_STANDIN_PATH");
    return chosen != NULL && path != NULL && strcmp(path, chosen) == 0;
}

static int load_pattern(void) {
    const char* file = getenv("KIT_STANDIN_PATTERN");
    FILE* in = file != NULL ? fopen(file, "rb") : NULL;
    if (in == NULL) return 0;
    pattern_bytes = fread(pattern, 1, sizeof pattern, in);
    fclose(in);
    const char* vanish = getenv("KIT_STANDIN_VANISH_MS");
    vanish_ms = vanish != NULL ? atol(vanish) : -1;
    return pattern_bytes > 0;
}

typedef int (*open_function)(const char*, int, ...);

static int open_through(const char* name, const char* path, int flags, mode_t mode) {
    if (is_standin(path)) {
        if (!load_pattern()) {
            errno = ENOENT;
            return -1;
        }
        open_function real = (open_function)dlsym(RTLD_NEXT, "open");
        standin_fd = real("/dev/null", O_RDONLY | (flags & O_CLOEXEC));
        opened_ns = monotonic_ns();
        return standin_fd;
    }
    open_function real = (open_function)dlsym(RTLD_NEXT, name);
    return real(path, flags, mode);
}

static mode_t mode_of(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(args, int) : 0;
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_of(flags, args);
    va_end(args);
    return open_through("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_of(flags, args);
    va_end(args);
    return open_through("open64", path, flags, mode);
}

int close(int fd) {
    typedef int (*close_function)(int);
    close_function real = (close_function)dlsym(RTLD_NEXT, "close");
    if (fd == standin_fd && fd >= 0) standin_fd = -1;
    return real(fd);
}

static int cts_now(void) {
    const uint64_t elapsed_ns = monotonic_ns() - opened_ns;
    const unsigned __int128 bit = (unsigned __int128)elapsed_ns * 1193182u / 72000000000ull;
    const uint64_t at = (uint64_t)(bit % ((unsigned __int128)pattern_bytes * 8));
    return (pattern[at / 8] >> (7 - at % 8)) & 1;
}

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    if (fd >= 0 && fd == standin_fd && request == TIOCMGET) {
        if (vanish_ms >= 0 && monotonic_ns() - opened_ns >= (uint64_t)vanish_ms * 1000000u) {
            errno = EIO;
            return -1;
        }
        *(int*)argument = TIOCM_DSR | (cts_now() ? TIOCM_CTS : 0);
        return 0;
    }
    typedef int (*ioctl_function)(int, unsigned long, ...);
    ioctl_function real = (ioctl_function)dlsym(RTLD_NEXT, "ioctl");
    return real(fd, request, argument);
}
