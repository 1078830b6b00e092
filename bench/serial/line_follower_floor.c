/* The least a follower of a serial CTS line can cost: for SECONDS, either sleep in TIOCMIWAIT
 * for each change and read the line (way "wait"), or sleep until the moment of each of the PC's
 * sample ticks (1,193,182 / 72 a second) and read the line then (way "pace"), doing nothing
 * else. Run beside cliprec on the same port, it tells how much of cliprec's cost is the
 * machine's price of the wake-ups themselves.
 * Usage: line_follower_floor DEVICE SECONDS wait|pace */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

static uint64_t now_ns(void) {
    struct timespec at;
    clock_gettime(CLOCK_MONOTONIC, &at);
    return (uint64_t)at.tv_sec * 1000000000u + (uint64_t)at.tv_nsec;
}

static void sleep_until_ns(uint64_t at_ns) {
    struct timespec at = {(time_t)(at_ns / 1000000000u), (long)(at_ns % 1000000000u)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, NULL);
}

int main(int argc, char** argv) {
    if (argc != 4 || (strcmp(argv[3], "wait") != 0 && strcmp(argv[3], "pace") != 0)) {
        fprintf(stderr, "usage: line_follower_floor DEVICE SECONDS wait|pace\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        perror(argv[1]);
        return 1;
    }
    /* As the kit's sampler asks for its thread. */
    prctl(PR_SET_TIMERSLACK, 1000ul, 0, 0, 0);
    const int pace = strcmp(argv[3], "pace") == 0;
    const uint64_t start = now_ns();
    const uint64_t end = start + (uint64_t)atol(argv[2]) * 1000000000u;
    uint64_t wakes = 0;
    int lines = 0;
    for (uint64_t tick = 1; now_ns() < end; ++tick, ++wakes) {
        if (pace) {
            sleep_until_ns(start + (uint64_t)((unsigned __int128)tick * 72000000000ull / 1193182u));
        } else if (ioctl(fd, TIOCMIWAIT, TIOCM_CTS) != 0) {
            perror("TIOCMIWAIT");
            return 1;
        }
        if (ioctl(fd, TIOCMGET, &lines) != 0) {
            perror("TIOCMGET");
            return 1;
        }
    }
    printf("%llu wake-ups\n", (unsigned long long)wakes);
    close(fd);
    return 0;
}
