// The sound device sink over SDL's callback.
#include "host/sound/device_sink.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "host/sound/sample_timing.h"

namespace host {

namespace {
// A device that has not asked for sound this long is gone (unplugged, suspended): the queue
// is then dropped at real-time pace instead of waiting for ever.
constexpr auto stalled_device = std::chrono::milliseconds(250);
}  // namespace

std::unique_ptr<DeviceSink> DeviceSink::open(std::string& error) {
    std::unique_ptr<DeviceSink> sink(new DeviceSink());
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(output_rate_hz);
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = device_buffer_samples;
    wanted.callback = &DeviceSink::fill_callback;
    wanted.userdata = sink.get();
    sink->device_ = SdlAudioDevice::open(wanted, false, error);
    if (sink->device_ == nullptr) return nullptr;
    sink->device_->resume();
    return sink;
}

DeviceSink::~DeviceSink() {
    // Closing the device waits for a running callback and stops it before the queue goes.
    device_.reset();
}

void DeviceSink::fill_callback(void* self, Uint8* stream, int length_bytes) {
    const auto count = static_cast<std::size_t>(length_bytes) / sizeof(std::int16_t);
    static_cast<DeviceSink*>(self)->fill(reinterpret_cast<std::int16_t*>(stream), count);
}

void DeviceSink::fill(std::int16_t* out, std::size_t count) {
    std::size_t copied = 0;
    {
        std::lock_guard lock(mutex_);
        while (copied < count && queued_ > 0) {
            const std::size_t run = std::min({count - copied, queued_, queue_samples - read_});
            std::memcpy(out + copied, ring_.data() + read_, run * sizeof(std::int16_t));
            copied += run;
            queued_ -= run;
            read_ = (read_ + run) % queue_samples;
        }
        ++drains_;
    }
    // An empty queue plays silence: the renderer's output rests at 0 once the line is still.
    std::fill(out + copied, out + count, std::int16_t{0});
    drained_.notify_all();
}

std::size_t DeviceSink::push(std::span<const std::int16_t> pcm) {
    std::size_t pushed = 0;
    while (pushed < pcm.size() && queued_ < queue_samples) {
        const std::size_t write_at = (read_ + queued_) % queue_samples;
        const std::size_t run =
            std::min({pcm.size() - pushed, queue_samples - queued_, queue_samples - write_at});
        std::memcpy(ring_.data() + write_at, pcm.data() + pushed, run * sizeof(std::int16_t));
        pushed += run;
        queued_ += run;
    }
    return pushed;
}

void DeviceSink::let_pass_in_real_time(std::unique_lock<std::mutex>& lock, std::size_t samples) {
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::microseconds(samples * 1'000'000 / output_rate_hz));
}

bool DeviceSink::write(std::span<const std::int16_t> pcm) {
    std::unique_lock lock(mutex_);
    if (stalled_) {
        if (drains_ == drains_at_stall_) {
            let_pass_in_real_time(lock, pcm.size());
            return true;
        }
        stalled_ = false;
    }
    while (!pcm.empty()) {
        pcm = pcm.subspan(push(pcm));
        if (pcm.empty()) break;
        const std::uint64_t seen = drains_;
        if (!drained_.wait_for(lock, stalled_device, [&] { return drains_ != seen; })) {
            // Nobody drains: the sound goes by in real time, as with the silent sink, until
            // the device asks again.
            stalled_ = true;
            drains_at_stall_ = drains_;
            let_pass_in_real_time(lock, pcm.size());
            return true;
        }
    }
    return true;
}

}  // namespace host
