// Wiring a machine to the page and running a program on it.
#include "host/web/run_in_page.h"

#include <memory>

#include "host/realtime/realtime_clock.h"
#include "host/setup/sound_output.h"
#include "host/sound/speaker_renderer.h"
#include "host/web/page_bridge.h"
#include "host/web/web_console.h"
#include "host/web/web_mic_source.h"
#include "host/web/web_sound_sink.h"
#include "pcsim/machine.h"
#include "pcsim/program_exit.h"

namespace host::web {

int run_in_page(const Program& program) {
    // The rings live as long as the program and are shared with the page from the start.
    static KeyRing key_ring;
    static SoundRing sound_ring;
    static CaptureRing capture_ring;
    announce_rings(key_ring, sound_ring, capture_ring);

    WebSoundSink sink(sound_ring);
    // The microphone on COM1, as natively where a capture device exists; the other ports have
    // nothing wired.
    WebMicSource microphone(capture_ring, FrontEndOptions{});
    pcsim::Machine machine;
    machine.serial_ports().connect(0, &microphone);
    SpeakerRenderer renderer;
    machine.speaker().connect(&renderer);
    SoundOutput output(renderer, sink);
    auto console = std::make_unique<WebConsole>(key_ring);
    console->attach(machine);

    RealTimeClock clock(machine, output);
    // The worklet asks for a few milliseconds at a time: batches as short while the editor
    // waits keep the sound made ahead of a key's to that, instead of a 10 ms batch's worth.
    clock.set_idle_batch_clocks(RealTimeClock::batch_clocks);
    clock.start();
    const int status = pcsim::run_program(machine, [&] { return program(machine); });
    clock.stop();
    console.reset();
    sink.drain();
    announce_end(status);
    return status;
}

}  // namespace host::web
