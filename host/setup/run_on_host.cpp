// Wiring a machine to this computer and running a program on it.
#include "host/setup/run_on_host.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.h"
#include "host/digitizer/cts_sources.h"
#include "host/realtime/realtime_clock.h"
#include "host/resident/on_demand_sound.h"
#include "host/settings/settings.h"
#include "host/setup/sound_output.h"
#include "host/signals/signal_hub.h"
#include "host/sound/audio_sink.h"
#include "host/sound/device_sink.h"
#include "host/sound/speaker_renderer.h"
#include "host/terminal/terminal_guard.h"
#include "pcsim/machine.h"
#include "pcsim/program_exit.h"

namespace host {

namespace {

void report(std::string_view program_name, const std::string& message) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program_name.size()), program_name.data(),
                 message.c_str());
}

// The digitizer of each COM port; a port left unset gets the microphone on COM1 when there is
// a capture device, and nothing otherwise. A port with no digitizer has nothing wired to it
// (null): its CTS line reads clear, and a program can tell that nothing is there.
using Digitizers = std::vector<std::unique_ptr<pcsim::CtsSource>>;

base::Expected<Digitizers> open_digitizers(const Settings& settings) {
    Digitizers sources;
    for (std::size_t port = 0; port < settings.com_ports.size(); ++port) {
        std::string setting = settings.com_ports[port];
        if (setting.empty()) setting = port == 0 && capture_device_available() ? "mic" : "none";
        if (setting == "none") {
            sources.push_back(nullptr);
            continue;
        }
        auto source = open_cts_source(setting);
        if (!source)
            return base::failure("PCSIM_COM" + std::to_string(port + 1) + ": " + source.error());
        sources.push_back(std::move(*source));
    }
    return sources;
}

// Ctrl-C from a terminal that is not in raw mode, or `kill -INT`, reaches the program as
// Ctrl-Break does on DOS. The signal hub runs this step before any other of SIGINT, and the
// process goes on; a SIGINT the program was started ignoring stays ignored.
std::atomic<pcsim::Machine*> break_target{nullptr};
static_assert(std::atomic<pcsim::Machine*>::is_always_lock_free);

extern "C" void on_interrupt_signal(int) {
    pcsim::Machine* const machine = break_target.load();
    if (machine == nullptr) return;
    machine->raise_break();
    // A console waiting for a key looks at the break at once.
    host::terminal::TerminalGuard::wake();
}

class InterruptSignalAsBreak {
  public:
    explicit InterruptSignalAsBreak(pcsim::Machine& machine) {
        break_target.store(&machine);
        static constexpr std::array<int, 1> interrupt{SIGINT};
        registration_ =
            signals::Registration(signals::Step::take_as_break, interrupt, on_interrupt_signal);
    }
    ~InterruptSignalAsBreak() {
        registration_ = signals::Registration();
        break_target.store(nullptr);
    }
    InterruptSignalAsBreak(const InterruptSignalAsBreak&) = delete;
    InterruptSignalAsBreak& operator=(const InterruptSignalAsBreak&) = delete;

  private:
    signals::Registration registration_;
};

// A sound file that could not be written to its end fails the run, whatever the program did.
int status_after_sound(std::string_view program_name, const AudioSink& sink, int status) {
    const std::string failure = sink.error();
    if (failure.empty()) return status;
    report(program_name, "PCSIM_SPEAKER: " + failure);
    return status == 0 ? 1 : status;
}

}  // namespace

int run_on_host(std::string_view program_name, const ConsoleFactory& make_console,
                const Program& program, const ProgramFiles& program_files, SpeakerUse speaker_use) {
    std::string error;
    const auto settings = read_settings(process_environment());
    if (!settings) {
        report(program_name, settings.error());
        return 1;
    }
    if (auto files = check_setting_files(*settings, program_files, digitizer_audio_file); !files) {
        report(program_name, files.error());
        return 1;
    }
    auto opened_digitizers = open_digitizers(*settings);
    if (!opened_digitizers) {
        report(program_name, opened_digitizers.error());
        return 1;
    }
    Digitizers digitizers = std::move(*opened_digitizers);
    const bool unheard = speaker_use == SpeakerUse::unheard && settings->speaker == "auto";
    // A program heard throughout has its sound made on the device's request.
    const DeviceFeeding feeding = speaker_use == SpeakerUse::heard ? DeviceFeeding::made_on_request
                                                                   : DeviceFeeding::written_ahead;
    auto opened_sink = open_audio_sink(unheard ? "null" : settings->speaker, program_name, feeding);
    if (!opened_sink) {
        report(program_name, "PCSIM_SPEAKER: " + opened_sink.error());
        return 1;
    }
    std::unique_ptr<AudioSink> sink = std::move(*opened_sink);

    pcsim::Machine machine({settings->processor, settings->free_kb, std::string(program_name)});
    for (std::size_t port = 0; port < digitizers.size(); ++port) {
        machine.serial_ports().connect(static_cast<int>(port), digitizers[port].get());
    }
    SpeakerRenderer renderer;
    machine.speaker().connect(&renderer);
    const std::string device_name = speaker_device_name(settings->speaker);
    const bool on_demand = speaker_use == SpeakerUse::heard_now_and_then &&
                           (settings->speaker == "auto" || !device_name.empty()) && sink->paces();
    const bool no_device = settings->speaker == "auto" && !sink->paces();
    std::unique_ptr<BatchOutput> output;
    if (on_demand) {
        // The editor's keys stop the sound: the short lead of a device sink, which grows only
        // where the stream's requests come unevenly.
        auto on_demand_output = on_demand_device_output(machine, renderer, std::move(sink),
                                                        DeviceSink::lead, device_name);
        renderer.set_unheard_reason(
            [device = on_demand_output.get()] { return device->unheard(); });
        output = std::move(on_demand_output);
    } else {
        if (no_device) renderer.set_unheard_reason([] { return std::string("no sound device"); });
        output = std::make_unique<SoundOutput>(renderer, *sink);
    }
    auto console = make_console ? make_console(machine) : nullptr;
    machine.set_console(console.get());
    std::optional<InterruptSignalAsBreak> interrupt_signal(std::in_place, machine);

    RealTimeClock clock(machine, *output);
    clock.start();
    int status = pcsim::run_program(machine, [&] { return program(machine); });
    clock.stop();
    // The break lasts while the program runs: a SIGINT after it, while the last sound is
    // heard or the sound file is finished, ends the process.
    interrupt_signal.reset();
    machine.set_console(nullptr);
    console.reset();
    if (on_demand) return status;
    // The last sound is heard to its end before the device closes.
    sink->drain();
    return status_after_sound(program_name, *sink, status);
}

}  // namespace host
