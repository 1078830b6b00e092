// The console's key wait with no bound: it blocks until something happens and then ends at
// once, whether that is a key, a wake (a break raised by a signal, a resize, a continue), or
// the clock's news that no batch will come any more. The keys come through a pipe here, so
// each event can be made to happen before the wait, on the test's own thread.
#include <sys/eventfd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <thread>

#include "host/realtime/realtime_clock.h"
#include "host/terminal/key_input.h"
#include "pcsim/bios.h"
#include "pcsim/machine.h"
#include "tests/realtime/failing_output.h"

namespace {

using host::terminal::KeyInput;

class Descriptors {
  public:
    Descriptors() {
        EXPECT_EQ(::pipe(keys_), 0);
        wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        clock_news_ = ::eventfd(0, EFD_CLOEXEC);
    }
    ~Descriptors() {
        for (const int fd : {keys_[0], keys_[1], wake_, clock_news_}) ::close(fd);
    }
    Descriptors(const Descriptors&) = delete;
    Descriptors& operator=(const Descriptors&) = delete;

    int key_source() const { return keys_[0]; }
    int wake() const { return wake_; }
    int clock_news() const { return clock_news_; }
    void type(char key) const { ASSERT_EQ(::write(keys_[1], &key, 1), 1); }
    static void signal(int eventfd) {
        const std::uint64_t one = 1;
        ASSERT_EQ(::write(eventfd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    }

  private:
    int keys_[2] = {-1, -1};
    int wake_ = -1;
    int clock_news_ = -1;
};

// A manual clock that also has a wake descriptor, as the real-time clock has.
class ClockWithNews final : public pcsim::Clock {
  public:
    ClockWithNews(pcsim::Machine& machine, int news) : machine_(machine), news_(news) {}
    void idle_until(pcsim::Clocks limit) override {
        machine_.advance_to(std::min(limit, machine_.next_timer_interrupt()));
    }
    bool real_time() const override { return false; }
    int wake_descriptor() override { return news_; }

  private:
    pcsim::Machine& machine_;
    int news_;
};

TEST(KeyWaitWithoutBound, EndsAtOnceAtWhatHappenedAndOnlyThen) {
    enum class Event { key, wake, clock_news };
    for (const Event event : {Event::key, Event::wake, Event::clock_news}) {
        Descriptors fds;
        pcsim::Machine machine;
        ClockWithNews clock(machine, fds.clock_news());
        machine.set_clock(&clock);
        KeyInput input(true, fds.wake(), fds.key_source());
        // Nothing yet: a short look sees nothing and says so.
        EXPECT_FALSE(input.collect(std::chrono::milliseconds(1), fds.clock_news()));
        switch (event) {
            case Event::key:
                fds.type('a');
                break;
            case Event::wake:
                Descriptors::signal(fds.wake());
                break;
            case Event::clock_news:
                Descriptors::signal(fds.clock_news());
                break;
        }
        input.pump(machine, pcsim::Machine::until_something_happens);
        const auto key = machine.keyboard().pop();
        EXPECT_EQ(key.has_value(), event == Event::key) << static_cast<int>(event);
        if (event == Event::wake) {
            // The wake was taken: the next look waits again.
            EXPECT_FALSE(input.collect(std::chrono::milliseconds(1), -1));
        }
        machine.set_clock(nullptr);
    }
}

TEST(KeyWaitWithoutBound, AKeyTypedWhileItWaitsEndsIt) {
    Descriptors fds;
    pcsim::Machine machine;
    KeyInput input(true, fds.wake(), fds.key_source());
    std::thread typist([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        fds.type('b');
    });
    input.pump(machine, pcsim::Machine::until_something_happens);
    typist.join();
    const auto key = machine.keyboard().pop();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->character, 'b');
}

// The real-time clock's batches fail while the program waits for a key with no bound: the wait
// ends, and the program's next wait reports the failure instead of waiting on.
TEST(KeyWaitWithoutBound, AFailedBatchEndsTheWaitForAKey) {
    Descriptors fds;
    pcsim::Machine machine;
    realtimetest::FailingOutput output;
    host::RealTimeClock clock(machine, output);
    clock.start();
    KeyInput input(true, fds.wake(), fds.key_source());
    EXPECT_THROW(
        for (;;) {
            machine.clock().foreground_waits();
            input.pump(machine, pcsim::Machine::until_something_happens);
        },
        std::bad_alloc);
    clock.stop();
}

}  // namespace
