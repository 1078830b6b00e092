// A playback stream straight to a PulseAudio server (PipeWire's pulse service as well). SDL's
// own PulseAudio backend lets the server ask for a quarter of its buffer at a time and runs a
// main loop iteration, with its wake-ups, between the pieces; here the server asks for larger
// pieces, each filled and written in one callback on the stream's own thread, so that playing
// through a sound server costs a fraction of the wake-ups for the same latency.
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/expected.h"

namespace host {

class PulseStream {
  public:
    // Fills `out` with the next samples; called on the stream's thread.
    using Fill = void (*)(void* user, std::span<std::int16_t> out);

    // How the server buffers the stream, in 48 kHz samples: about `target_samples` queued
    // ahead of the play position in all (the server's and the sink's share together), asked
    // for `request_samples` at a time.
    struct Buffering {
        std::size_t target_samples;
        std::size_t request_samples;
    };

    // How long the connection and the stream may take to be ready before the server is taken
    // as not answering.
    static constexpr int ready_timeout_ms = 3'000;

    // Connects to the default server (PULSE_SERVER and the like are honoured; none is ever
    // spawned) and starts a 48 kHz mono stream that `fill` feeds; the reason when there is no
    // server, or it refused or did not answer in time.
    static base::Expected<std::unique_ptr<PulseStream>> open(Buffering buffering, Fill fill,
                                                             void* user);
    // Stops the stream; a fill in progress has ended when it returns.
    ~PulseStream();
    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

    // True once the stream or the connection has failed (the server went away).
    bool lost() const { return lost_.load(); }

  private:
    PulseStream(Fill fill, void* user) : fill_(fill), user_(user) {}
    base::Expected<void> connect();
    base::Expected<void> start_stream(Buffering buffering);
    // Waits, with the main loop locked, until `ready()` or `failed()` is true or the time-out
    // passed; true when ready.
    template <typename Ready, typename Failed>
    bool wait_until(Ready ready, Failed failed);

    static void on_context_state(pa_context* context, void* self);
    static void on_stream_state(pa_stream* stream, void* self);
    static void on_write_request(pa_stream* stream, std::size_t bytes, void* self);
    static void on_owed_fill(pa_mainloop_api* api, pa_defer_event* event, void* self);
    // Fills and writes `bytes` of the stream.
    void write_sound(std::size_t bytes);
    static void on_time_out(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv,
                            void* self);

    const Fill fill_;
    void* const user_;
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    // Set on the main loop's thread (under its lock) when the wait for readiness has lasted
    // too long.
    bool timed_out_ = false;
    // Main loop's: the server asks for its first buffer while open() still waits for the
    // stream, before the caller can have the sound made; that request is owed until open()
    // has returned, so that the first buffer holds the first sound, not a wait and silence.
    bool filling_ = false;
    std::size_t owed_bytes_ = 0;
    std::atomic<bool> lost_{false};
};

}  // namespace host
