// The interrupt lock: it excludes like any mutex, refuses a second holder, and is made with the
// priority-inheriting protocol wherever the system can make such a mutex.
#include "pcsim/interrupt_lock.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <future>
#include <mutex>
#include <thread>

namespace {

using pcsim::InterruptLock;

// Whether this system makes priority-inheriting mutexes at all, asked without the lock.
bool system_makes_inheriting_mutexes() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    bool made = false;
    if (pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT) == 0) {
        pthread_mutex_t mutex;
        made = pthread_mutex_init(&mutex, &attributes) == 0;
        if (made) pthread_mutex_destroy(&mutex);
    }
    pthread_mutexattr_destroy(&attributes);
    return made;
}

TEST(InterruptLock, ExcludesTwoThreadsIncrementingOneCounter) {
    constexpr int increments_per_thread = 100'000;
    InterruptLock lock;
    // Plain, not atomic: only the lock keeps the increments whole.
    long counter = 0;
    auto increment = [&] {
        for (int i = 0; i < increments_per_thread; ++i) {
            std::lock_guard hold(lock);
            ++counter;
        }
    };
    std::thread other(increment);
    increment();
    other.join();
    EXPECT_EQ(counter, 2L * increments_per_thread);
}

TEST(InterruptLock, TryLockFailsWhileAnotherThreadHoldsIt) {
    InterruptLock lock;
    std::unique_lock hold(lock);
    EXPECT_FALSE(std::async(std::launch::async, [&] { return lock.try_lock(); }).get());
    hold.unlock();
    // Free again, the other thread gets it (and gives it back).
    EXPECT_TRUE(std::async(std::launch::async, [&] {
                    if (!lock.try_lock()) return false;
                    lock.unlock();
                    return true;
                }).get());
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}

TEST(InterruptLock, InheritsPriorityWhereTheSystemCan) {
    if (!system_makes_inheriting_mutexes()) {
        GTEST_SKIP() << "this system makes no priority-inheriting mutexes";
    }
    EXPECT_TRUE(InterruptLock().inherits_priority());
}

}  // namespace
