// A pulled device that stops asking is taken as gone and the sound passes it by; one that was
// paused on purpose and starts again gets the sound made from then on, its quiet start skipped.
#include "host/sound/pulled_sink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <vector>

namespace {

using std::chrono::milliseconds;

constexpr host::PlayoutQueue::Lead lead{768, 480, 4'800, std::chrono::microseconds(4'000)};
constexpr host::PulledSink::Patience patience{milliseconds(200), 0, milliseconds(20)};

// The device's side is the test's: it takes when it wants, and says when it is resuming.
class PausedDevice final : public host::PulledSink {
  public:
    PausedDevice() : PulledSink(lead, patience) {}
    std::vector<std::int16_t> take(std::size_t count) {
        std::vector<std::int16_t> out(count, -1);
        fill(out);
        return out;
    }
    std::atomic<bool> resuming{false};

  private:
    bool device_resuming() const override { return resuming.load(); }
};

std::vector<std::int16_t> ramp(std::size_t count, std::int16_t first) {
    std::vector<std::int16_t> samples(count);
    std::iota(samples.begin(), samples.end(), first);
    return samples;
}

// The clock's side: quiet written until the device is owed nothing, then a wait that outlasts
// the running patience, as while the device is paused.
void write_until_paused(PausedDevice& device) {
    while (device.wants_more()) device.write(std::vector<std::int16_t>(192, 0));
    device.wait_until_wanted();
}

TEST(PulledSink, SoundWrittenWhileTheDeviceIsGoneIsPassedBy) {
    PausedDevice device;
    write_until_paused(device);
    device.write(ramp(256, 1'000));
    EXPECT_FALSE(device.wants_more());
    // What the device finds is the quiet from before; the sound went by.
    EXPECT_EQ(device.take(128), std::vector<std::int16_t>(128, 0));
}

TEST(PulledSink, ADeviceStartingAgainGetsTheSoundMadeSinceItsStartWithoutTheQuietBefore) {
    PausedDevice device;
    write_until_paused(device);
    device.resuming = true;
    device.write(std::vector<std::int16_t>(100, 0));
    device.write(ramp(256, 1'000));
    EXPECT_EQ(device.take(128), ramp(128, 1'000));
    EXPECT_EQ(device.take(128), ramp(128, 1'128));
}

}  // namespace
