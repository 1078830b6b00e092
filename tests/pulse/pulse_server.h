// A PulseAudio server of the test's own, as a desktop's sound server: started in a private
// runtime folder with null sinks, so that what a program plays can be recorded from a sink's
// monitor and what a program records can be fed in through another sink's monitor. Nothing
// reaches a sound card. As root (as in CI containers) it runs as a per-user server with its
// own home folder, never as the system server.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace pulsetest {

class PulseServer {
  public:
    // The sink every program plays into (48 kHz mono, the kit's own rate, so nothing is
    // resampled), and the sink whose monitor is the capture source.
    static constexpr const char* playback_sink = "kit_out";
    static constexpr const char* speech_sink = "kit_speech";

    // Null with the reason in `why_not` when pulseaudio is not installed or does not start.
    static std::unique_ptr<PulseServer> start(std::string& why_not);
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // "NAME=value" settings that point a client (SDL, parecord, paplay) at this server.
    std::vector<std::string> client_settings() const;
    // The same, as `env` arguments for a shell command line.
    std::string client_environment() const;
    const std::filesystem::path& folder() const { return temp_.root(); }
    // The streams the server has open now of one kind ("sink-inputs": playback,
    // "source-outputs": capture); -1 when pactl could not tell.
    int streams(const std::string& kind) const;
    // Ends the server now, as a desktop's sound server that crashes or is restarted.
    void stop();

  private:
    PulseServer() = default;
    bool answers() const;

    testsupport::TempDir temp_;
    pid_t pid_ = 0;
};

// Runs `argv` with `settings` added to the environment, standard streams to /dev/null or
// `output`; returns its process id (0 when it could not start).
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& settings,
            const std::filesystem::path& output = {});
// Waits for `pid`, at most `timeout_ms`; its exit status (128 + the signal that ended it, as a
// shell shows it), or -1 after the time-out (it is then killed).
int wait_for(pid_t pid, int timeout_ms);

// parecord of a sink's monitor into a 48 kHz mono WAV file, from construction (once the
// recording has begun) to stop().
class MonitorRecording {
  public:
    MonitorRecording(const PulseServer& server, const std::string& sink,
                     std::filesystem::path file);
    ~MonitorRecording();
    MonitorRecording(const MonitorRecording&) = delete;
    MonitorRecording& operator=(const MonitorRecording&) = delete;
    bool started() const { return pid_ != 0; }
    // Ends the recording, its file complete; returns the samples.
    std::vector<float> stop();

  private:
    std::filesystem::path file_;
    pid_t pid_ = 0;
};

// Plays a sound file into a sink, returns once it has played (false when paplay failed).
bool play_into(const PulseServer& server, const std::string& sink,
               const std::filesystem::path& file);

// The first channel of a sound file, scaled to ±1 (empty when it does not open).
std::vector<float> read_sound(const std::filesystem::path& file);

// Where a rendering `reference` lies in `recorded`, and how alike the two are there.
struct Likeness {
    // The correlation coefficient over the reference's sound (from its first to its last
    // sample above a tenth of full scale), 20 ms at a time, a window that no longer matches
    // found afresh up to 50 ms either side (a server under load may insert or drop a few
    // milliseconds), weighted by the reference's energy; 1 is the same waveform.
    double correlation = 0;
    // The reference's sound starts at this sample of the recording (-1: no sound there).
    long offset = -1;
    // Seconds of sound in each (above a tenth of full scale, first to last).
    double reference_s = 0;
    double recorded_s = 0;
};
// `from`: the first sample of `recorded` to look at.
Likeness compare_sound(const std::vector<float>& recorded, const std::vector<float>& reference,
                       std::size_t from = 0);

}  // namespace pulsetest
