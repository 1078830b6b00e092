/* A serial port that stands in at the system-call level, preloaded into a program under test.
 * Opening the path in KIT_STANDIN_PATH gives a descriptor of /dev/null (harmless: nothing is
 * read or written through it); TIOCMGET on that descriptor answers a CTS line that follows the
 * bits of the file KIT_STANDIN_PATTERN (first bit in bit 7, repeated without end) at
 * 1,193,182 / 72 bits a second of the monotonic clock, from the moment of the open; with
 * KIT_STANDIN_DRIFT_PPM set, each bit is that many parts per million longer, so that the PC's
 * sample ticks, which come at exactly that rate, meet the line's changes at every phase in turn,
 * as they meet a real digitizer's, which keeps no step with them.
 * TIOCGICOUNT counts the line's changes since the open, and TIOCMIWAIT sleeps until the next
 * one (a signal ends the sleep with EINTR), as a 16550 or an ftdi_sio port answers them.
 * KIT_STANDIN_LINE_WAIT=counters answers TIOCMIWAIT with ENOTTY (as cp210x), and =none both
 * (as a port that only has TIOCMGET). With KIT_STANDIN_VANISH_MS set, the three fail with EIO
 * from that many milliseconds after the open on, as when the port is unplugged. Every other
 * call goes to the C library as it is. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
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
static long drift_ppm = 0;
static int has_wait = 1;
static int has_counters = 1;
/* changes_within[r]: the changes at bits 1 to r of the pattern; period_changes: those of one
 * whole period, with the change (if any) from its last bit to the first bit of the next. */
static uint32_t* changes_within;
static uint64_t period_changes;

static uint64_t monotonic_ns(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
}

static int is_standin(const char* path) {
    const char* chosen = getenv("KIT_STANDIN_PATH");
    return chosen != NULL && path != NULL && strcmp(path, chosen) == 0;
}

static int count_changes(void);

static int load_pattern(void) {
    const char* file = getenv("KIT_STANDIN_PATTERN");
    FILE* in = file != NULL ? fopen(file, "rb") : NULL;
    if (in == NULL) return 0;
    pattern_bytes = fread(pattern, 1, sizeof pattern, in);
    fclose(in);
    const char* vanish = getenv("KIT_STANDIN_VANISH_MS");
    vanish_ms = vanish != NULL ? atol(vanish) : -1;
    const char* drift = getenv("KIT_STANDIN_DRIFT_PPM");
    drift_ppm = drift != NULL ? atol(drift) : 0;
    if (drift_ppm < 0 || drift_ppm > 100000) return 0;
    const char* way = getenv("KIT_STANDIN_LINE_WAIT");
    has_wait = way == NULL || strcmp(way, "wait") == 0;
    has_counters = has_wait || (way != NULL && strcmp(way, "counters") == 0);
    return pattern_bytes > 0 && count_changes();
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

static uint64_t pattern_bits(void) {
    return (uint64_t)pattern_bytes * 8;
}

static int bit_at(uint64_t index) {
    const uint64_t at = index % pattern_bits();
    return (pattern[at / 8] >> (7 - at % 8)) & 1;
}

static int count_changes(void) {
    free(changes_within);
    changes_within = malloc(pattern_bits() * sizeof *changes_within);
    if (changes_within == NULL) return 0;
    changes_within[0] = 0;
    for (uint64_t r = 1; r < pattern_bits(); ++r)
        changes_within[r] = changes_within[r - 1] + (bit_at(r) != bit_at(r - 1));
    period_changes = changes_within[pattern_bits() - 1] + (bit_at(pattern_bits() - 1) != bit_at(0));
    return 1;
}

/* A bit lasts bit_ns_numerator / bit_ns_denominator nanoseconds. */
static unsigned __int128 bit_ns_numerator(void) {
    return (unsigned __int128)72000000000ull * (uint64_t)(1000000 + drift_ppm);
}

static unsigned __int128 bit_ns_denominator(void) {
    return (unsigned __int128)1193182u * 1000000u;
}

/* The bit of the line at `at_ns` of the monotonic clock, counted from the open. */
static uint64_t bit_index_at(uint64_t at_ns) {
    return (uint64_t)((unsigned __int128)(at_ns - opened_ns) * bit_ns_denominator() /
                      bit_ns_numerator());
}

/* When bit `index` begins. */
static uint64_t start_of_bit(uint64_t index) {
    const unsigned __int128 scaled = (unsigned __int128)index * bit_ns_numerator();
    return opened_ns + (uint64_t)((scaled + bit_ns_denominator() - 1) / bit_ns_denominator());
}

static int cts_now(void) {
    return bit_at(bit_index_at(monotonic_ns()));
}

/* The changes at bits 1 to `index`. */
static uint64_t changes_until(uint64_t index) {
    const uint64_t periods = index / pattern_bits();
    return periods * period_changes + changes_within[index % pattern_bits()];
}

static int vanished(void) {
    return vanish_ms >= 0 && monotonic_ns() - opened_ns >= (uint64_t)vanish_ms * 1000000u;
}

static int sleep_until_ns(uint64_t at_ns) {
    struct timespec at = {(time_t)(at_ns / 1000000000u), (long)(at_ns % 1000000000u)};
    return clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, NULL);
}

/* TIOCMIWAIT: sleeps until the first change after the present bit, or until the port vanishes. */
static int wait_for_change(void) {
    const uint64_t from = bit_index_at(monotonic_ns());
    uint64_t next = from + 1;
    while (period_changes > 0 && bit_at(next) == bit_at(next - 1)) ++next;
    /* A line that never changes sleeps until a signal, or until it vanishes. */
    uint64_t wake_ns = period_changes > 0 ? start_of_bit(next) : UINT64_MAX / 2;
    if (vanish_ms >= 0) {
        const uint64_t vanish_at = opened_ns + (uint64_t)vanish_ms * 1000000u;
        if (vanish_at < wake_ns) wake_ns = vanish_at;
    }
    for (;;) {
        const int result = sleep_until_ns(wake_ns);
        if (result == EINTR) {
            errno = EINTR;
            return -1;
        }
        if (vanished()) {
            errno = EIO;
            return -1;
        }
        if (result == 0 && monotonic_ns() >= wake_ns) return 0;
    }
}

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    const int line_call = request == TIOCMGET || (request == TIOCGICOUNT && has_counters) ||
                          (request == TIOCMIWAIT && has_wait);
    if (fd >= 0 && fd == standin_fd && (request == TIOCGICOUNT || request == TIOCMIWAIT) &&
        !line_call) {
        errno = ENOTTY;
        return -1;
    }
    if (fd >= 0 && fd == standin_fd && line_call) {
        if (vanished()) {
            errno = EIO;
            return -1;
        }
        if (request == TIOCMIWAIT) return wait_for_change();
        if (request == TIOCGICOUNT) {
            struct serial_icounter_struct* counters = argument;
            memset(counters, 0, sizeof *counters);
            counters->cts = (int)(changes_until(bit_index_at(monotonic_ns())) & 0x7fffffff);
            return 0;
        }
        *(int*)argument = TIOCM_DSR | (cts_now() ? TIOCM_CTS : 0);
        return 0;
    }
    typedef int (*ioctl_function)(int, unsigned long, ...);
    ioctl_function real = (ioctl_function)dlsym(RTLD_NEXT, "ioctl");
    return real(fd, request, argument);
}
