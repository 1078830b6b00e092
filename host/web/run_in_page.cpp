// Wiring a machine to the page and running a program on it.
#include "host/web/run_in_page.h"

#include <emscripten/emscripten.h>

#include <memory>
#include <mutex>
#include <string>

#include "host/realtime/realtime_clock.h"
#include "host/setup/sound_output.h"
#include "host/sound/speaker_renderer.h"
#include "host/web/editor_view.h"
#include "host/web/page_bridge.h"
#include "host/web/web_console.h"
#include "host/web/web_mic_source.h"
#include "host/web/web_sound_sink.h"
#include "pcsim/machine.h"
#include "pcsim/program_exit.h"

namespace host::web {

namespace {

// The clock whose rests a key from the page ends, while the program runs; the page calls from
// its own thread, so the clock is taken away under the lock before it stops.
std::mutex resting_clock_mutex;
RealTimeClock* resting_clock = nullptr;  // guarded by resting_clock_mutex

void let_keys_end_rests(RealTimeClock* clock) {
    std::lock_guard lock(resting_clock_mutex);
    resting_clock = clock;
}

}  // namespace

int run_in_page(std::string_view program_name, const Program& program) {
    // The rings live as long as the program and are shared with the page from the start.
    static KeyRing key_ring;
    static SoundRing sound_ring;
    static CaptureRing capture_ring;
    announce_rings(key_ring, sound_ring, capture_ring);

    WebSoundSink sink(sound_ring);
    // The microphone on COM1, as natively where a capture device exists; the other ports have
    // nothing wired.
    WebMicSource microphone(capture_ring, FrontEndOptions{});
    pcsim::Machine machine({.program_name = std::string(program_name)});
    machine.serial_ports().connect(0, &microphone);
    SpeakerRenderer renderer;
    machine.speaker().connect(&renderer);
    SoundOutput output(renderer, sink);
    auto console = std::make_unique<WebConsole>(key_ring);
    console->attach(machine);
    console->on_keys_handled([&sink] { sink.make_sound_ahead(); });
    console->on_painted(publish_program_view);

    RealTimeClock clock(machine, output);
    // The worklet's requests cut the batches to what it asks for; the idle batch sets only how
    // often the clock's own thread wakes while the page's audio is paused: once a system tick.
    clock.set_idle_batch_clocks(pcsim::Pit::standard_divisor);
    clock.start();
    let_keys_end_rests(&clock);
    const int status = pcsim::run_program(machine, [&] { return program(machine); });
    // However the program ended, the state its view came from has gone.
    show_program_view(nullptr, {});
    let_keys_end_rests(nullptr);
    clock.stop();
    console.reset();
    sink.drain();
    announce_end(status);
    return status;
}

}  // namespace host::web

// Called by the page on its own thread after it has put keys in the key ring: a program that
// rests between looks at the keyboard (its counters running) takes them at once. The futex
// wait on the ring serves the key waits; the rests wait on the clock's batches.
extern "C" EMSCRIPTEN_KEEPALIVE void kit_keys_arrived() {
    std::lock_guard lock(host::web::resting_clock_mutex);
    if (host::web::resting_clock != nullptr) host::web::resting_clock->end_rest();
}
