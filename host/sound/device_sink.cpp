// The sound device sink over SDL's callback.
#include "host/sound/device_sink.h"

#include <thread>

#include "host/sound/sample_timing.h"

namespace host {

namespace {
// A device that has not asked for sound this long is gone (unplugged, suspended): the sound
// then goes by in real time, as with the silent sink, until it asks again.
constexpr auto stalled_device = std::chrono::milliseconds(250);
// A stream just opened may start late: SDL takes its first buffer at once, but a sound server
// may start playing it only a second later (PulseAudio's null sink does), and the sound meanwhile
// must wait for the device, not pass by unheard. The stream has started once it asks again.
constexpr auto start_wait = std::chrono::milliseconds(3'000);
constexpr std::uint64_t takes_before_start = 2;

std::chrono::microseconds duration_of(std::size_t samples) {
    return std::chrono::microseconds(samples * 1'000'000 / output_rate_hz);
}
}  // namespace

std::unique_ptr<DeviceSink> DeviceSink::open(std::string& error) {
    return open(error, lead);
}

std::unique_ptr<DeviceSink> DeviceSink::open(std::string& error, PlayoutQueue::Lead queue_lead) {
    std::unique_ptr<DeviceSink> sink(new DeviceSink(queue_lead));
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(output_rate_hz);
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = device_buffer_samples;
    wanted.callback = &DeviceSink::fill_callback;
    wanted.userdata = sink.get();
    sink->device_ = SdlAudioDevice::open(wanted, false, error);
    if (sink->device_ == nullptr) return nullptr;
    return sink;
}

DeviceSink::~DeviceSink() {
    // Closing the device waits for a running callback and stops it before the queue goes.
    queue_.stop_waiting();
    device_.reset();
}

void DeviceSink::fill_callback(void* self, Uint8* stream, int length_bytes) {
    const auto count = static_cast<std::size_t>(length_bytes) / sizeof(std::int16_t);
    static_cast<DeviceSink*>(self)->fill({reinterpret_cast<std::int16_t*>(stream), count});
}

void DeviceSink::fill(std::span<std::int16_t> out) {
    // The device opens before the machine's clock starts: its first request waits for the
    // first sound, or for the maker that makes it.
    queue_.wait_for_first_sound();
    {
        std::lock_guard lock(maker_mutex_);
        if (maker_ != nullptr) maker_->make_sound([&] { return queue_.queued() < out.size(); });
    }
    queue_.take(out);
}

bool DeviceSink::make_sound_on_request(SoundMaker* maker) {
    {
        std::lock_guard lock(maker_mutex_);
        maker_ = maker;
    }
    if (maker != nullptr) queue_.stop_waiting();
    return true;
}

bool DeviceSink::write(std::span<const std::int16_t> pcm) {
    if (stalled_ && queue_.takes() != takes_at_stall_) stalled_ = false;
    if (stalled_) {
        unplayed_ += pcm.size();
    } else {
        queue_.push(pcm);
    }
    return true;
}

bool DeviceSink::wants_more() const {
    return !stalled_ && queue_.wants_more();
}

void DeviceSink::wait_until_wanted() {
    const auto patience = queue_.takes() < takes_before_start ? start_wait : stalled_device;
    if (!stalled_ && queue_.wait_until_wanted(patience)) return;
    if (!stalled_) {
        stalled_ = true;
        takes_at_stall_ = queue_.takes();
    }
    std::this_thread::sleep_for(duration_of(unplayed_));
    unplayed_ = 0;
}

void DeviceSink::drain() {
    // The sound is complete: a device still waiting for the first fill takes what there is.
    queue_.stop_waiting();
    if (stalled_) return;
    // Two more requests: the device has taken the last samples and passed them on (SDL may
    // hold one buffer of its own); then time for them to leave the device.
    constexpr unsigned further_takes = 2;
    const auto bound = duration_of(PlayoutQueue::capacity + 3 * device_buffer_samples);
    if (queue_.drain(further_takes, std::chrono::duration_cast<std::chrono::milliseconds>(
                                        bound + stalled_device))) {
        // A sound server holds about one buffer more of its own, which closing the stream
        // would drop.
        std::this_thread::sleep_for(duration_of(2 * device_buffer_samples));
    }
}

}  // namespace host
