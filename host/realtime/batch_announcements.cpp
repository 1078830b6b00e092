// The announcements of the real-time clock's batches and the foreground's waits on them.
#include "host/realtime/batch_announcements.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace host {

// Wakes a waiting foreground as model time advances, with one mutex guarding the state behind two
// condition variables and an eventfd. announce counts a burst and stores the time it reached:
// wait_after ends on a changed count, while a rest leaves its target in rest_until_ and is woken
// by announce only once that is reached. A rest that also watches an input polls the eventfd,
// since poll cannot wait on a condition variable. In the other direction, the foreground's first
// wait releases wait_for_first_foreground_wait.
BatchAnnouncements::BatchAnnouncements() : rest_signal_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

// The count is not reset, so a value taken before the restart still compares correctly in
// wait_after.
void BatchAnnouncements::restart(pcsim::Clocks now) {
    std::lock_guard lock(mutex_);
    reached_ = now;
    foreground_waited_ = false;
    first_wait_over_ = false;
    waits_ended_ = false;
}

void BatchAnnouncements::announce(pcsim::Clocks reached) {
    bool rest_over = false;
    bool signal = false;
    {
        std::lock_guard lock(mutex_);
        ++count_;
        reached_ = reached;
        // Withdrawing the target here signals a rest once: for a target of 1000, bursts reaching
        // 400 and 900 leave it asleep, 1040 wakes it, and the next finds no target.
        if (rest_until_ && reached >= *rest_until_) {
            rest_until_.reset();
            rest_over = true;
            signal = rest_on_signal_;
        }
    }
    announced_.notify_all();
    if (!rest_over) return;
    rest_over_.notify_all();
    if (signal) {
        const std::uint64_t one = 1;
        // Cannot fail but when the count is at its limit, when it is readable anyway.
        [[maybe_unused]] const ssize_t written = ::write(rest_signal_.get(), &one, sizeof one);
    }
}

void BatchAnnouncements::stop_first_wait() {
    {
        std::lock_guard lock(mutex_);
        first_wait_over_ = true;
    }
    announced_.notify_all();
}

std::uint64_t BatchAnnouncements::count() {
    std::lock_guard lock(mutex_);
    return count_;
}

void BatchAnnouncements::end_waits() {
    {
        std::lock_guard lock(mutex_);
        waits_ended_ = true;
        rest_until_.reset();
    }
    announced_.notify_all();
    rest_over_.notify_all();
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(rest_signal_.get(), &one, sizeof one);
}

// An announcement made between the caller's count() and this call already differs from `seen`, so
// the wait returns at once instead of missing it.
void BatchAnnouncements::wait_after(std::uint64_t seen,
                                    std::optional<std::chrono::nanoseconds> longest) {
    std::unique_lock lock(mutex_);
    const auto over = [&] { return count_ != seen || waits_ended_; };
    if (longest) {
        announced_.wait_for(lock, *longest, over);
    } else {
        announced_.wait(lock, over);
    }
}

void BatchAnnouncements::rest_until(pcsim::Clocks until, std::chrono::milliseconds longest,
                                    int input) {
    foreground_waits();
    if (input >= 0 && rest_signal_.valid()) {
        rest_watching(until, longest, input);
        return;
    }
    std::unique_lock lock(mutex_);
    rest_until_ = until;
    rest_on_signal_ = false;
    // A count rather than a flag, so that nothing needs clearing: an end_rest from before this
    // rest is already included and does not end it.
    const std::uint64_t ended = rests_ended_;
    rest_over_.wait_for(lock, longest,
                        [&] { return reached_ >= until || rests_ended_ != ended || waits_ended_; });
    rest_until_.reset();
}

void BatchAnnouncements::end_rest() {
    {
        std::lock_guard lock(mutex_);
        ++rests_ended_;
    }
    rest_over_.notify_all();
}

void BatchAnnouncements::rest_watching(pcsim::Clocks until, std::chrono::milliseconds longest,
                                       int input) {
    const auto deadline = std::chrono::steady_clock::now() + longest;
    for (;;) {
        {
            // Checking and setting the target under one lock leaves no gap: an earlier
            // announcement shows in reached_, a later one finds the target and writes the eventfd.
            std::lock_guard lock(mutex_);
            if (reached_ >= until || waits_ended_) return;
            rest_until_ = until;
            rest_on_signal_ = true;
        }
        // Rounded up, since 0.3 ms cut to 0 would end the rest early; the clamp below matters
        // because poll takes a negative timeout as no limit.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        std::array<pollfd, 2> ready{{{rest_signal_.get(), POLLIN, 0}, {input, POLLIN, 0}}};
        // A signal's interruption ends the rest early, as any other wake-up may.
        const int woken = ::poll(ready.data(), ready.size(),
                                 static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        {
            std::lock_guard lock(mutex_);
            rest_until_.reset();
        }
        // Cleared once the wish is withdrawn: an announcement that raced this leaves a count
        // behind, which the next turn takes for what it is.
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(rest_signal_.get(), &count, sizeof count);
        // Zero is the timeout and -1 an interruption or error. If only the eventfd fired, the next
        // turn checks the time reached again.
        if (woken <= 0 || ready[1].revents != 0) return;
    }
}

void BatchAnnouncements::foreground_waits() {
    {
        std::lock_guard lock(mutex_);
        if (foreground_waited_) return;
        foreground_waited_ = true;
    }
    announced_.notify_all();
}

void BatchAnnouncements::wait_for_first_foreground_wait(std::chrono::milliseconds longest) {
    std::unique_lock lock(mutex_);
    if (first_wait_over_) return;
    announced_.wait_for(lock, longest, [&] { return foreground_waited_ || first_wait_over_; });
    // Set after a timeout too, so later requests do not wait again until a restart.
    first_wait_over_ = true;
}

}  // namespace host
