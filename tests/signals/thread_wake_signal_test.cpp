// The thread wake signal: it ends one thread's blocking call with EINTR, and stays away from a
// signal that the program already handles itself.
#include "host/signals/thread_wake_signal.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <future>

#include <gtest/gtest.h>

namespace {

extern "C" void programs_own_handler(int) {}

TEST(ThreadWakeSignal, EndsAThreadsBlockingReadWithEintr) {
    const int wake = host::signals::thread_wake_signal();
    ASSERT_GE(wake, 0);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::promise<pthread_t> reader_thread;
    auto read_result = std::async(std::launch::async, [&] {
        reader_thread.set_value(pthread_self());
        char byte = 0;
        // Sent again until the read is seen to end: the signal may come before the read starts.
        const ssize_t got = ::read(ends[0], &byte, 1);
        return got < 0 ? errno : 0;
    });
    const pthread_t reader = reader_thread.get_future().get();
    while (read_result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        pthread_kill(reader, wake);
    EXPECT_EQ(read_result.get(), EINTR);
    ::close(ends[0]);
    ::close(ends[1]);
}

// In a process of its own (the threadsafe style starts the test afresh), so that no earlier
// test has taken the signal first.
TEST(ThreadWakeSignalDeathTest, LeavesASignalThatTheProgramHandlesToIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            struct sigaction own {};
            own.sa_handler = programs_own_handler;
            sigemptyset(&own.sa_mask);
            ::sigaction(SIGRTMIN + 2, &own, nullptr);
            const bool unclaimed = host::signals::thread_wake_signal() < 0;
            struct sigaction after {};
            ::sigaction(SIGRTMIN + 2, nullptr, &after);
            ::_exit(unclaimed && after.sa_handler == programs_own_handler ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
