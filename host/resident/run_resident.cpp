// The resident process: start-up before detaching, then the machine until a signal ends it.
#include "host/resident/run_resident.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "host/realtime/realtime_clock.h"
#include "host/resident/background_start.h"
#include "host/resident/lock_file.h"
#include "host/resident/on_demand_sound.h"
#include "host/resident/resident_log.h"
#include "host/settings/settings.h"
#include "host/setup/sound_output.h"
#include "host/shift/shift_sources.h"
#include "host/sound/audio_sink.h"
#include "host/sound/device_sink.h"
#include "host/sound/quiet_sdl_audio.h"
#include "host/sound/speaker_renderer.h"
#include "pcsim/machine.h"
#include "pcsim/program_exit.h"

namespace host {

namespace {

void report(std::string_view program_name, const std::string& message) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program_name.size()), program_name.data(),
                 message.c_str());
}

// The signals that end the resident process; they are taken by its main thread alone.
sigset_t ending_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGINT);
    return set;
}

// A resident player that nobody can hear is no use: unlike the other programs, a missing sound
// device is a start-up failure here, not silence.
base::Expected<std::unique_ptr<AudioSink>> open_sink(const Settings& settings,
                                                     std::string_view program_name) {
    if (settings.speaker != "auto") return open_audio_sink(settings.speaker, program_name);
    auto device = DeviceSink::open();
    if (device) return std::unique_ptr<AudioSink>(std::move(*device));
    const std::string& reason = device.error();
    return base::failure("no sound device (" +
                         (reason.empty() ? std::string("no reason given") : reason) +
                         "); set PCSIM_SPEAKER=wav:PATH to write the sound to a file");
}

// Everything after the fork, in the background process.
int run_in_background(std::string_view program_name, const Settings& settings,
                      const std::string& shift_setting, LockFile& lock, BackgroundStart& start,
                      const ResidentProgram& program, ResidentLog& log) {
    // Blocked before any thread starts, so that every thread inherits the mask.
    const sigset_t signals = ending_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    auto shift_source = open_shift_source(shift_setting);
    if (!shift_source) {
        report(program_name, std::string(shift_setting_name) + ": " + shift_source.error());
        return 1;
    }
    const std::unique_ptr<pcsim::ShiftKeySource> shift = std::move(*shift_source);
    auto opened_sink = open_sink(settings, program_name);
    if (!opened_sink) {
        report(program_name, "PCSIM_SPEAKER: " + opened_sink.error());
        return 1;
    }
    std::unique_ptr<AudioSink> sink = std::move(*opened_sink);

    pcsim::Machine machine({settings.processor, settings.free_kb, std::string(program_name)});
    machine.keyboard().connect_left_shift(shift.get());
    SpeakerRenderer renderer;
    machine.speaker().connect(&renderer);
    // A file gets the whole time line; the sound device is held only while something plays.
    std::unique_ptr<BatchOutput> output;
    const std::string device_name = speaker_device_name(settings.speaker);
    if (settings.speaker == "auto" || !device_name.empty()) {
        output = on_demand_device_output(machine, renderer, std::move(sink),
                                         DeviceSink::written_ahead_lead, device_name);
    } else {
        output = std::make_unique<SoundOutput>(renderer, *sink);
    }
    RealTimeClock clock(machine, *output);
    // Between system ticks nothing happens: one wake-up per tick is enough while it waits.
    clock.set_idle_batch_clocks(pcsim::Pit::standard_divisor);
    // The foreground only waits for a signal: the ticks may wait in quiet batches until
    // the key changes.
    clock.set_quiet_batch_clocks(RealTimeClock::longest_quiet_batch_clocks);
    clock.start();
    int status = pcsim::run_program(machine, [&] { return program.start(machine); });
    if (status == 0 && machine.dos().resident_paragraphs() != 0) {
        auto ready = lock.write_pid(::getpid());
        if (ready) ready = start.report_ready();
        if (ready) {
            log.detached(::getpid(), lock.path());
            siginfo_t info{};
            while (sigwaitinfo(&signals, &info) < 0) {
            }
            log.ended(ending_reason(info));
        } else {
            report(program_name, ready.error());
            status = 1;
        }
    }
    program.end(machine);
    clock.stop();
    machine.keyboard().connect_left_shift(nullptr);
    machine.speaker().connect(nullptr);
    if (sink && !sink->error().empty()) {
        log.ended("the sound could not be written: " + sink->error());
        status = 1;
    }
    return status;
}

// The background process, whose failures after it let its command go can only be logged: its
// standard error is /dev/null by then.
int run_logged(std::string_view program_name, const Settings& settings,
               const std::string& shift_setting, LockFile& lock, BackgroundStart& start,
               const ResidentProgram& program) {
    ResidentLog log(program_name);
    try {
        return run_in_background(program_name, settings, shift_setting, lock, start, program, log);
    } catch (const std::bad_alloc&) {
        log.ended("out of memory");
        throw;
    } catch (const std::exception& failure) {
        log.ended(failure.what());
        throw;
    }
}

}  // namespace

int run_resident(std::string_view program_name, const ResidentProgram& program) {
    const Environment environment = process_environment();
    const auto settings = read_settings(environment);
    if (!settings) {
        report(program_name, settings.error());
        return 1;
    }
    const std::string shift_setting =
        environment(shift_setting_name).value_or(std::string(default_shift_setting));

    auto acquired = LockFile::acquire(LockFile::default_path(program_name, environment));
    if (!acquired) {
        report(program_name, acquired.error());
        return 1;
    }
    if (!*acquired) return 0;  // a copy is resident already: the clip must never play twice
    const std::unique_ptr<LockFile> lock = std::move(*acquired);
    BackgroundStart start;
    if (auto status = start.fork_and_wait(std::string(program_name))) {
        lock->leave_to_child();
        return *status;
    }
    return run_logged(program_name, *settings, shift_setting, *lock, start, program);
}

}  // namespace host
