// The microphone digitizer over SDL's capture callback, its device opened on demand.
#include "host/digitizer/mic_cts_source.h"

#include <array>

namespace host {

namespace {
// After a failed open, the next try waits this long.
constexpr std::chrono::milliseconds retry_after{1'000};
}  // namespace

MicCtsSource::MicCtsSource(const FrontEndOptions& options, std::string name)
    : name_(std::move(name)),
      front_end_(capture_rate_hz, options),
      timeline_(capture_rate_hz, target_lag, 4 * target_lag) {}

base::Expected<std::unique_ptr<MicCtsSource>> MicCtsSource::open(const FrontEndOptions& options,
                                                                 const std::string& name) {
    std::unique_ptr<MicCtsSource> source(new MicCtsSource(options, name));
    auto subsystem = SdlAudioSubsystem::start();
    if (!subsystem) return base::failure(std::move(subsystem).error());
    source->subsystem_ = std::move(*subsystem);
    auto opened = source->open_device();
    if (!opened) return base::failure(std::move(opened).error());
    source->keeper_ = std::thread([raw = source.get()] { raw->keep_device(); });
    return source;
}

MicCtsSource::~MicCtsSource() {
    {
        std::lock_guard lock(stop_mutex_);
        stopping_ = true;
    }
    stop_.notify_all();
    wanted_.store(true);
    wanted_.notify_one();
    if (keeper_.joinable()) keeper_.join();
    // Stops the callback before the timeline goes.
    close_device();
}

base::Expected<void> MicCtsSource::open_device() {
    SDL_AudioSpec wanted{};
    wanted.freq = capture_rate_hz;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 1;
    wanted.samples = device_buffer_samples;
    wanted.callback = &MicCtsSource::capture_callback;
    wanted.userdata = this;
    // Published before the callback can append: the levels from here on are this capture's.
    // The reads see it open from now on, so the request they made is answered.
    session_start_.store(timeline_.captured(), std::memory_order_release);
    wanted_.store(false);
    auto device = SdlAudioDevice::open(wanted, true, name_);
    if (!device) {
        session_start_.store(closed, std::memory_order_release);
        return base::failure(std::move(device).error());
    }
    device_ = std::move(*device);
    return {};
}

void MicCtsSource::close_device() {
    // Closed for the reads first: while SDL closes the device they read clear, and one that
    // comes meanwhile asks for it again, which the keeper answers next.
    session_start_.store(closed, std::memory_order_release);
    device_.reset();
}

bool MicCtsSource::stopping_within(std::chrono::milliseconds wait) {
    std::unique_lock lock(stop_mutex_);
    return stop_.wait_for(lock, wait, [this] { return stopping_; });
}

void MicCtsSource::set_lost(std::string why) {
    std::lock_guard lock(lost_mutex_);
    lost_ = std::move(why);
}

void MicCtsSource::keep_device() {
    for (;;) {
        if (device_ != nullptr) {
            if (!hold_while_read()) return;
            close_device();
        }
        wanted_.wait(false);
        if (stopping_within(std::chrono::milliseconds(0))) return;
        const base::Expected<void> opened = open_device();
        if (opened) {
            set_lost({});
        } else {
            const std::string& error = opened.error();
            set_lost("the capture device could not be opened again (" +
                     (error.empty() ? std::string("no reason given") : error) + ")");
            // The reads that ask again come every tick: the next try waits a while.
            if (stopping_within(retry_after)) return;
        }
    }
}

bool MicCtsSource::hold_while_read() {
    std::uint64_t reads = reads_.load();
    for (;;) {
        // Nothing to wait on for the end of the reads: it is looked for once a quarter second.
        if (stopping_within(linger)) return false;
        if (device_->lost()) {
            set_lost("the capture device stopped");
            return true;
        }
        const std::uint64_t now = reads_.load();
        if (now == reads) return true;
        reads = now;
    }
}

bool MicCtsSource::cts_at(pcsim::Clocks when) {
    reads_.fetch_add(1, std::memory_order_relaxed);
    const std::uint64_t session = session_start_.load(std::memory_order_acquire);
    if (session == closed) {
        if (!wanted_.exchange(true)) wanted_.notify_one();
        return false;
    }
    if (session != seen_session_) {
        seen_session_ = session;
        timeline_.untie();
    }
    // Until the new capture has a lead of its own, a tie would land on the last capture's
    // levels: the line reads clear meanwhile.
    if (timeline_.captured() < session + target_lag) return false;
    return timeline_.level_at(when);
}

std::string MicCtsSource::lost() const {
    std::lock_guard lock(lost_mutex_);
    return lost_;
}

void MicCtsSource::capture_callback(void* self, Uint8* stream, int length_bytes) {
    const auto count = static_cast<std::size_t>(length_bytes) / sizeof(float);
    static_cast<MicCtsSource*>(self)->take(reinterpret_cast<const float*>(stream), count);
}

void MicCtsSource::take(const float* samples, std::size_t count) {
    std::array<std::uint8_t, device_buffer_samples> levels{};
    while (count > 0) {
        const std::size_t run = std::min(count, levels.size());
        for (std::size_t i = 0; i < run; ++i) levels[i] = front_end_.level(samples[i]) ? 1 : 0;
        timeline_.append(std::span(levels.data(), run));
        samples += run;
        count -= run;
    }
}

}  // namespace host
