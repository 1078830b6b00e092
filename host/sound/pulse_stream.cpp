// The PulseAudio playback stream over libpulse's threaded main loop.
#include "host/sound/pulse_stream.h"

#include <algorithm>
#include <utility>

#include "host/sound/sample_timing.h"

namespace host {

namespace {

// Opens a PulseAudio connection and a mono 16-bit stream, then fills the server's buffer each time
// it asks for more. The opening thread holds the main loop's lock and sleeps in waits that the
// state callbacks and an alarm wake; the loop's thread runs the callbacks under the same lock, so
// their shared plain fields need no other guard. Connecting comes before the stream, and filling
// is enabled only once both are ready. Later failures only set `lost_`, which can be read without
// the lock.
constexpr std::size_t bytes_per_sample = sizeof(std::int16_t);

// The context keeps only its latest error, so this is called right after the failure, before
// another call can replace it.
std::string server_error(pa_context* context, const char* what) {
    return std::string(what) + ": " + pa_strerror(pa_context_errno(context));
}

}  // namespace

base::Expected<std::unique_ptr<PulseStream>> PulseStream::open(Buffering buffering, Fill fill,
                                                               void* user) {
    // Owned from the start, so each early return below runs the destructor on whatever has been
    // built so far.
    std::unique_ptr<PulseStream> stream(new PulseStream(fill, user));
    stream->mainloop_ = pa_threaded_mainloop_new();
    if (stream->mainloop_ == nullptr) return base::failure("cannot make PulseAudio's main loop");
    if (pa_threaded_mainloop_start(stream->mainloop_) < 0)
        return base::failure("cannot start PulseAudio's main loop thread");
    pa_threaded_mainloop_lock(stream->mainloop_);
    base::Expected<void> started = stream->connect();
    if (started) started = stream->start_stream(buffering);
    if (started) {
        // Once the caller has the stream: the loop's next turn pays what is owed.
        stream->filling_ = true;
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(stream->mainloop_);
        api->defer_new(api, &PulseStream::on_owed_fill, stream.get());
    }
    // Unlocked before either return: a failed open destroys the stream, and stopping the loop with
    // its lock held would deadlock, as the loop's thread needs the lock to finish.
    pa_threaded_mainloop_unlock(stream->mainloop_);
    if (!started) return base::failure(std::move(started).error());
    return stream;
}

PulseStream::~PulseStream() {
    // Null when the loop itself could not be made; nothing else exists then.
    if (mainloop_ == nullptr) return;
    // Joins the loop's thread, after the callback in progress: nothing runs on it from here.
    pa_threaded_mainloop_stop(mainloop_);
    if (stream_ != nullptr) {
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }
    if (context_ != nullptr) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    // Freed last, because the context and the stream are attached to this loop.
    pa_threaded_mainloop_free(mainloop_);
}

template <typename Ready, typename Failed>
bool PulseStream::wait_until(Ready ready, Failed failed) {
    // Reset for each wait, since connecting and starting the stream each get the full time-out.
    timed_out_ = false;
    pa_time_event* alarm =
        pa_context_rttime_new(context_, pa_rtclock_now() + ready_timeout_ms * PA_USEC_PER_MSEC,
                              &PulseStream::on_time_out, this);
    while (!ready() && !failed() && !timed_out_) pa_threaded_mainloop_wait(mainloop_);
    // A leftover alarm would cut the next wait short: if connecting took 1 s, it would end the
    // stream's wait after 2 s instead of 3.
    if (alarm != nullptr) pa_threaded_mainloop_get_api(mainloop_)->time_free(alarm);
    // Asked afresh, so readiness that arrives together with the time-out still counts.
    return ready();
}

base::Expected<void> PulseStream::connect() {
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), "kestrune kit");
    if (context_ == nullptr) return base::failure("cannot make a PulseAudio context");
    pa_context_set_state_callback(context_, &PulseStream::on_context_state, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return base::failure(server_error(context_, "cannot connect to the PulseAudio server"));
    const bool ready =
        wait_until([&] { return pa_context_get_state(context_) == PA_CONTEXT_READY; },
                   [&] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)); });
    if (ready) return {};
    return base::failure(timed_out_
                             ? std::string("the PulseAudio server did not answer")
                             : server_error(context_, "cannot connect to the PulseAudio server"));
}

base::Expected<void> PulseStream::start_stream(Buffering buffering) {
    const pa_sample_spec format{PA_SAMPLE_S16NE, static_cast<std::uint32_t>(output_rate_hz), 1};
    stream_ = pa_stream_new(context_, "PC speaker", &format, nullptr);
    if (stream_ == nullptr)
        return base::failure(server_error(context_, "cannot make a PulseAudio stream"));
    // Both callbacks are set before connecting, so that no state change or early request goes
    // unseen.
    pa_stream_set_state_callback(stream_, &PulseStream::on_stream_state, this);
    pa_stream_set_write_callback(stream_, &PulseStream::on_write_request, this);
    constexpr std::uint32_t server_default = static_cast<std::uint32_t>(-1);
    pa_buffer_attr attributes{};
    attributes.maxlength = server_default;
    // Sizes go to the server in bytes: 960 samples, 20 ms, become 1,920.
    attributes.tlength = static_cast<std::uint32_t>(buffering.target_samples * bytes_per_sample);
    attributes.prebuf = server_default;
    attributes.minreq = static_cast<std::uint32_t>(buffering.request_samples * bytes_per_sample);
    attributes.fragsize = server_default;
    // The target is the whole latency, the sink's included, as a program that plays at once
    // wants it.
    if (pa_stream_connect_playback(stream_, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr,
                                   nullptr) < 0) {
        return base::failure(server_error(context_, "cannot start a PulseAudio stream"));
    }
    const bool ready = wait_until([&] { return pa_stream_get_state(stream_) == PA_STREAM_READY; },
                                  [&] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)); });
    if (ready) return {};
    return base::failure(timed_out_ ? std::string("the PulseAudio server did not start the stream")
                                    : server_error(context_, "cannot start a PulseAudio stream"));
}

void PulseStream::on_context_state(pa_context* context, void* self) {
    auto* stream = static_cast<PulseStream*>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) stream->lost_.store(true);
    pa_threaded_mainloop_signal(stream->mainloop_, 0);
}

void PulseStream::on_stream_state(pa_stream* pulse_stream, void* self) {
    auto* stream = static_cast<PulseStream*>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(pulse_stream))) stream->lost_.store(true);
    pa_threaded_mainloop_signal(stream->mainloop_, 0);
}

void PulseStream::on_time_out(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto* stream = static_cast<PulseStream*>(self);
    stream->timed_out_ = true;
    pa_threaded_mainloop_signal(stream->mainloop_, 0);
}

void PulseStream::on_write_request(pa_stream*, std::size_t bytes, void* self) {
    auto* stream = static_cast<PulseStream*>(self);
    if (!stream->filling_) {
        stream->owed_bytes_ += bytes;
        return;
    }
    stream->write_sound(bytes);
}

void PulseStream::on_owed_fill(pa_mainloop_api* api, pa_defer_event* event, void* self) {
    // A deferred event runs at every turn of the loop until freed; freeing it first makes this a
    // single call.
    api->defer_free(event);
    auto* stream = static_cast<PulseStream*>(self);
    stream->write_sound(std::exchange(stream->owed_bytes_, 0));
}

// Runs on the loop's thread with its lock held, so the loop serves nothing else while `fill_`
// works.
void PulseStream::write_sound(std::size_t bytes) {
    while (bytes >= bytes_per_sample) {
        // The server's own memory, filled in place: nothing is copied or allocated here.
        void* data = nullptr;
        // In: the bytes wanted; out: the bytes offered, which may be fewer. If 1,000 of 3,840 are
        // offered, 500 samples are written and the next round asks for the remaining 2,840.
        std::size_t length = bytes;
        if (pa_stream_begin_write(stream_, &data, &length) < 0 || data == nullptr) {
            lost_.store(true);
            return;
        }
        const std::size_t samples = std::min(length, bytes) / bytes_per_sample;
        if (samples == 0) {  // less than a frame offered: asked again at the next request
            // Hands the offered memory back, as no write will follow to consume it.
            pa_stream_cancel_write(stream_);
            return;
        }
        fill_(user_, {static_cast<std::int16_t*>(data), samples});
        // Must pass the very pointer that pa_stream_begin_write() gave; offset 0, relative,
        // appends after what was written before.
        if (pa_stream_write(stream_, data, samples * bytes_per_sample, nullptr, 0,
                            PA_SEEK_RELATIVE) < 0) {
            lost_.store(true);
            return;
        }
        bytes -= samples * bytes_per_sample;
    }
}

}  // namespace host
