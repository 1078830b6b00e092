// The sound device sink over SDL's callback.
#include "host/sound/device_sink.h"

#include <cstdlib>
#include <string_view>
#include <thread>

#include "host/sound/sample_timing.h"

namespace host {

namespace {
// A device that has not asked for sound for 250 ms is gone (unplugged, suspended): the sound
// then goes by in real time, as with the silent sink, until it asks again. A stream just opened
// may start late: SDL takes its first buffer at once, but a sound server may start playing it
// only a second later (PulseAudio's null sink does), and the sound meanwhile must wait for the
// device, not pass by unheard. The stream has started once it asks again.
constexpr PulledSink::Patience patience{std::chrono::milliseconds(3'000), 2,
                                        std::chrono::milliseconds(250)};

// SDL would choose a PulseAudio server itself when one runs, unless its driver is named: a
// named driver other than PulseAudio (the disk writer, ALSA, PipeWire) is then used as named.
bool pulse_wanted() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    if (driver == nullptr) return true;
    const std::string_view name(driver);
    return name.empty() || name == "pulseaudio" || name == "pulse";
}
}  // namespace

DeviceSink::DeviceSink(PlayoutQueue::Lead queue_lead) : PulledSink(queue_lead, patience) {}

base::Expected<std::unique_ptr<DeviceSink>> DeviceSink::open() {
    return open(lead);
}

base::Expected<std::unique_ptr<DeviceSink>> DeviceSink::open(PlayoutQueue::Lead queue_lead,
                                                             const std::string& name,
                                                             DeviceFeeding feeding) {
    std::unique_ptr<DeviceSink> sink(new DeviceSink(queue_lead));
    if (name.empty() && pulse_wanted()) {
        // No server, or one that does not answer: SDL then tries the other ways to sound.
        const PulseStream::Buffering buffering =
            feeding == DeviceFeeding::made_on_request ? pulse_made_on_request : pulse_written_ahead;
        auto pulse = PulseStream::open(buffering, &DeviceSink::fill_pulse_stream, sink.get());
        if (pulse) {
            sink->pulse_ = std::move(*pulse);
            return sink;
        }
    }
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(output_rate_hz);
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = device_buffer_samples;
    wanted.callback = &DeviceSink::fill_callback;
    wanted.userdata = sink.get();
    auto device = SdlAudioDevice::open(wanted, false, name);
    if (!device) return base::failure(std::move(device).error());
    sink->device_ = std::move(*device);
    return sink;
}

DeviceSink::~DeviceSink() {
    // Closing the device waits for a running callback and stops it before the queue goes.
    stop_waiting();
    device_.reset();
    pulse_.reset();
}

void DeviceSink::fill_callback(void* self, Uint8* stream, int length_bytes) {
    const auto count = static_cast<std::size_t>(length_bytes) / sizeof(std::int16_t);
    // The device opens before the machine's clock starts: its first request waits for the
    // first sound, or for the maker that makes it.
    static_cast<DeviceSink*>(self)->fill({reinterpret_cast<std::int16_t*>(stream), count});
}

void DeviceSink::fill_pulse_stream(void* self, std::span<std::int16_t> out) {
    static_cast<DeviceSink*>(self)->fill(out);
}

std::string DeviceSink::error() const {
    const bool lost =
        (device_ != nullptr && device_->lost()) || (pulse_ != nullptr && pulse_->lost());
    if (!lost) return {};
    return "the sound device was lost while playing (its sound server went away, or it was "
           "unplugged); the sound from then on was not heard";
}

void DeviceSink::drain() {
    // SDL may hold one buffer of its own; then time for the last samples to leave the device.
    // A sound server holds about one buffer more of its own, which closing the stream would
    // drop.
    if (drain_to_device(duration_of_samples(3 * device_buffer_samples)))
        std::this_thread::sleep_for(duration_of_samples(2 * device_buffer_samples));
}

}  // namespace host
