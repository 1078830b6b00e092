// The device's playout queue: the lead that paces the writer, the gaps that lengthen it, the
// first request that waits for the first sound, and the drain.
#include "host/sound/playout_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;

constexpr host::PlayoutQueue::Lead lead{768, 480, 1'728, std::chrono::microseconds(50'000)};
constexpr std::size_t device_buffer = 512;
constexpr std::size_t batch = 192;

std::vector<std::int16_t> ramp(std::size_t count, std::int16_t first) {
    std::vector<std::int16_t> samples(count);
    std::iota(samples.begin(), samples.end(), first);
    return samples;
}

// Pushes batches until the device is owed nothing; the samples pushed.
std::size_t fill(host::PlayoutQueue& queue, std::int16_t& next) {
    std::size_t pushed = 0;
    while (queue.wants_more()) {
        queue.push(ramp(batch, next));
        next = static_cast<std::int16_t>(next + batch);
        pushed += batch;
    }
    return pushed;
}

std::vector<std::int16_t> take(host::PlayoutQueue& queue, std::size_t count) {
    std::vector<std::int16_t> out(count, -1);
    queue.take(out);
    return out;
}

TEST(PlayoutQueue, TheWriterKeepsOneLeadAheadOfWhatTheDeviceTook) {
    host::PlayoutQueue queue(lead);
    std::int16_t next = 1;
    EXPECT_TRUE(queue.wants_more());
    EXPECT_EQ(fill(queue, next), 4 * batch);  // the first whole batch past the lead
    EXPECT_FALSE(queue.wants_more());

    // Each device request takes the oldest samples in order and leaves the writer owed more;
    // one or two batches bring the queue back over the lead.
    std::int16_t expected = 1;
    for (int request = 0; request < 20; ++request) {
        const auto out = take(queue, device_buffer);
        EXPECT_EQ(out, ramp(device_buffer, expected)) << request;
        expected = static_cast<std::int16_t>(expected + device_buffer);
        EXPECT_TRUE(queue.wants_more());
        const std::size_t pushed = fill(queue, next);
        EXPECT_GE(pushed, 2 * batch);
        EXPECT_LE(pushed, 3 * batch);
    }
    EXPECT_EQ(queue.gaps(), 0u);
    EXPECT_EQ(queue.lead(), lead.initial);
    EXPECT_EQ(queue.takes(), 20u);
}

TEST(PlayoutQueue, AGapPlaysSilenceAndLengthensTheLeadUpToItsBound) {
    host::PlayoutQueue queue(lead);
    // Before the first fill the device's silence is no gap.
    queue.stop_waiting();
    EXPECT_EQ(take(queue, device_buffer), std::vector<std::int16_t>(device_buffer, 0));
    EXPECT_EQ(queue.gaps(), 0u);

    const std::size_t leads[] = {lead.initial + lead.growth, lead.initial + 2 * lead.growth,
                                 lead.longest, lead.longest};
    std::int16_t next = 1;
    for (const std::size_t expected_lead : leads) {
        // The writer is late: the device takes all there is and 100 samples more.
        const std::size_t queued = fill(queue, next);
        const auto out = take(queue, queued + 100);
        EXPECT_EQ(out[queued - 1], static_cast<std::int16_t>(next - 1));
        EXPECT_EQ(
            std::vector<std::int16_t>(out.begin() + static_cast<std::ptrdiff_t>(queued), out.end()),
            std::vector<std::int16_t>(100, 0));
        EXPECT_EQ(queue.lead(), expected_lead);
    }
    EXPECT_EQ(queue.gaps(), std::size(leads));
}

TEST(PlayoutQueue, AnAnswerNeededAtTheNextRequestThatComesLateLengthensTheLead) {
    host::PlayoutQueue queue(lead);
    std::int16_t next = 1;
    fill(queue, next);
    take(queue, device_buffer);
    fill(queue, next);  // at once
    EXPECT_EQ(queue.near_misses(), 0u);
    EXPECT_EQ(queue.lead(), lead.initial);

    take(queue, device_buffer);
    std::this_thread::sleep_for(lead.late * 2);
    fill(queue, next);
    EXPECT_EQ(queue.near_misses(), 1u);
    EXPECT_EQ(queue.lead(), lead.initial + lead.growth);

    // With the longer lead a request's worth stays queued: a late answer could have waited.
    take(queue, device_buffer);
    std::this_thread::sleep_for(lead.late * 2);
    fill(queue, next);
    EXPECT_EQ(queue.near_misses(), 1u);
    EXPECT_EQ(queue.gaps(), 0u);
}

TEST(PlayoutQueue, ADeviceStartingAgainSkipsTheQuietQueuedBeforeTheSoundOnce) {
    constexpr std::int16_t quiet = host::PlayoutQueue::quiet_level;
    struct Case {
        const char* what;
        std::vector<std::int16_t> queued;
        std::vector<std::int16_t> first_take;
    };
    const std::vector<std::int16_t> sound = ramp(200, 1'000);
    std::vector<std::int16_t> quiet_then_sound(300, 0);
    quiet_then_sound[10] = quiet;
    quiet_then_sound[20] = -quiet;
    quiet_then_sound.insert(quiet_then_sound.end(), sound.begin(), sound.end());
    std::vector<std::int16_t> only_quiet(900, 0);
    only_quiet[5] = quiet;
    const Case cases[] = {
        {"quiet, then the sound", quiet_then_sound,
         std::vector<std::int16_t>(sound.begin(), sound.begin() + 128)},
        {"only quiet", only_quiet, std::vector<std::int16_t>(128, 0)},
        {"the sound at once", sound, std::vector<std::int16_t>(sound.begin(), sound.begin() + 128)},
    };
    for (const Case& c : cases) {
        host::PlayoutQueue queue(lead);
        queue.push(std::vector<std::int16_t>(lead.initial, 0));
        // Taken before the pause: the queue has been filled once, so a short take is a gap.
        take(queue, lead.initial);
        queue.push(c.queued);
        queue.skip_quiet_start();
        EXPECT_EQ(take(queue, 128), c.first_take) << c.what;
        EXPECT_EQ(queue.gaps(), 0u) << c.what;
        // Only that take: quiet queued later is played.
        queue.push(std::vector<std::int16_t>(lead.initial, 0));
        const std::size_t before = queue.queued();
        take(queue, 128);
        EXPECT_EQ(queue.queued(), before - 128) << c.what;
    }
}

TEST(PlayoutQueue, TheFirstRequestWaitsForTheFirstSound) {
    host::PlayoutQueue queue(lead);
    std::vector<std::int16_t> out(device_buffer, -1);
    std::thread device([&] { queue.take(out); });
    std::this_thread::sleep_for(milliseconds(20));
    std::int16_t next = 1;
    fill(queue, next);
    device.join();
    EXPECT_EQ(out, ramp(device_buffer, 1));
    EXPECT_EQ(queue.gaps(), 0u);
}

TEST(PlayoutQueue, StopWaitingEndsTheFirstRequestsWait) {
    host::PlayoutQueue queue(lead);
    std::vector<std::int16_t> out(device_buffer, -1);
    const auto start = std::chrono::steady_clock::now();
    std::thread device([&] { queue.take(out); });
    queue.stop_waiting();
    device.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, host::PlayoutQueue::first_fill_wait * 50);
    EXPECT_EQ(out, std::vector<std::int16_t>(device_buffer, 0));
}

TEST(PlayoutQueue, DrainWaitsUntilAllIsTakenAndTheDeviceAskedAgain) {
    host::PlayoutQueue queue(lead);
    std::int16_t next = 1;
    const std::size_t pushed = fill(queue, next);
    // The sound's end is set before the device asks, so that its short take is the end however
    // late this thread reaches the drain; the device asks every 2 ms until the drain is over,
    // as a device does, so that the wait has its further requests however late it begins.
    queue.begin_drain();
    std::atomic<bool> drained{false};
    std::vector<std::int16_t> heard;
    std::thread device([&] {
        for (int request = 0; request < 5'000 && !drained.load(); ++request) {
            std::this_thread::sleep_for(milliseconds(2));
            const auto out = take(queue, device_buffer);
            heard.insert(heard.end(), out.begin(), out.end());
        }
    });
    EXPECT_TRUE(queue.drain(2, milliseconds(10'000)));
    const std::uint64_t takes_at_end = queue.takes();
    drained.store(true);
    device.join();
    // Two requests empty the queue (the second one short, which is the end and no gap), then
    // two more.
    EXPECT_GE(takes_at_end, 4u);
    ASSERT_GE(heard.size(), pushed);
    EXPECT_EQ(std::vector<std::int16_t>(heard.begin(), heard.begin() + pushed), ramp(pushed, 1));
    EXPECT_EQ(queue.gaps(), 0u);
}

TEST(PlayoutQueue, WaitsEndWhenTheDeviceStopsAsking) {
    host::PlayoutQueue queue(lead);
    std::int16_t next = 1;
    fill(queue, next);
    EXPECT_FALSE(queue.wait_until_wanted(milliseconds(20)));
    EXPECT_FALSE(queue.drain(1, milliseconds(20)));
    // The drain, though it gave up, set the sound's end: a short take after it is no gap.
    take(queue, host::PlayoutQueue::capacity);
    EXPECT_EQ(queue.gaps(), 0u);
}

}  // namespace
