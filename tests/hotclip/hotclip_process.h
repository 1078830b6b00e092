// The built hotclip run as a user runs it, for the black-box tests: each run gets its own
// runtime folder (so the lock file of one test never meets another's), its standard streams in
// files, and the resident process found through its lock file.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace hotclip_test {

struct CommandResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Model-time bursts of sound in a WAV file: where the speaker was busy, in seconds.
struct Burst {
    double start_s;
    double end_s;
};

class HotClipRun {
  public:
    HotClipRun();
    // Stops a resident process left by a failed test.
    ~HotClipRun();
    HotClipRun(const HotClipRun&) = delete;
    HotClipRun& operator=(const HotClipRun&) = delete;

    // Runs hotclip with PCSIM_SHIFT=file:<shift file>, the speaker into `wav_name` and the given
    // extra settings ("NAME=value"; "-NAME" unsets one); waits for the command, not for the
    // resident process.
    CommandResult start(const std::vector<std::string>& settings = {},
                        const std::vector<std::string>& args = {},
                        const std::string& wav_name = "speaker.wav");

    // As a caller that captures the output and reads it to its end (`$(hotclip 2>&1)`, Python's
    // subprocess.run with capture_output): standard output and error share one pipe, read until
    // every process that holds it has let it go. `status` is -1 when that took longer than
    // `timeout_ms`; `out` is what was read.
    CommandResult start_reading_output(const std::vector<std::string>& settings, int timeout_ms);

    void set_shift(bool down);
    std::filesystem::path lock_path() const { return temp_.root() / "hotclip.pid"; }
    std::filesystem::path file(const std::string& name) const { return temp_.root() / name; }
    // The id in the lock file, or 0 when there is none.
    pid_t resident_pid() const;
    // Sends `signal` to the resident process and waits (up to 30 s) until it has gone.
    bool end_resident(int signal);

  private:
    std::string command_line(const std::vector<std::string>& settings,
                             const std::vector<std::string>& args,
                             const std::string& wav_name) const;

    testsupport::TempDir temp_;
    pid_t started_ = 0;
};

bool process_alive(pid_t pid);
// The sound's bursts: stretches where the level rises above a threshold, joined across gaps of
// less than `join_gap_s`.
std::vector<Burst> sound_bursts(const std::filesystem::path& wav, double join_gap_s = 1.0);
// Frames in the WAV file, or -1 when it does not open as one.
long long wav_frames(const std::filesystem::path& wav);

}  // namespace hotclip_test
