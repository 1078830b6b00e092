// Running the built hotclip and reading what it left behind.
#include "tests/hotclip/hotclip_process.h"

#include <poll.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string_view>
#include <thread>

namespace hotclip_test {

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing output file looks the same
// as an empty one.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Appends ` PREFIX'TEXT'` to a shell command line, the text quoted for the shell.
void append_quoted(std::string& command, std::string_view prefix, std::string_view text) {
    // The prefix stays outside the quotes, so a redirection or an option keeps its meaning to the
    // shell while the text cannot be split or expanded.
    command.append(" ").append(prefix).append("'");
    for (const char c : text) {
        if (c == '\'') {
            // Nothing can be escaped inside single quotes, so the quoting closes, adds an escaped
            // quote and opens again: a'b becomes 'a'\''b'.
            command.append("'\\''");
        } else {
            command.push_back(c);
        }
    }
    command.append("'");
}

}  // namespace

HotClipRun::HotClipRun() {
    set_shift(false);
}

HotClipRun::~HotClipRun() {
    // This body runs before temp_ is destroyed, so the lock file can still be read here.
    if (resident_pid() != 0) end_resident(SIGKILL);
}

void HotClipRun::set_shift(bool down) {
    // Written whole in place: the reader takes the first byte whenever it looks.
    std::ofstream(file("shift"), std::ios::binary | std::ios::trunc) << (down ? '1' : '0');
}

std::string HotClipRun::command_line(const std::vector<std::string>& settings,
                                     const std::vector<std::string>& args,
                                     const std::string& wav_name) const {
    std::map<std::string, std::string> assigned{
        {"XDG_RUNTIME_DIR", temp_.root().string()},
        {"PCSIM_SHIFT", "file:" + file("shift").string()},
        {"PCSIM_SPEAKER", "wav:" + file(wav_name).string()},
    };
    std::vector<std::string> unset{"DISPLAY", "PCSIM_CPU", "PCSIM_FREE_KB", "TMPDIR"};
    for (const std::string& setting : settings) {
        if (setting.starts_with('-')) {
            // Both steps are needed: without the erase the default assignment would win, and
            // without the -u a value inherited from the test's own environment would show through.
            unset.push_back(setting.substr(1));
            assigned.erase(setting.substr(1));
        } else {
            // Split at the first equals sign, so the value may itself contain more of them.
            const auto equals = setting.find('=');
            assigned[setting.substr(0, equals)] = setting.substr(equals + 1);
        }
    }
    // env takes its -u options before the assignments.
    std::string command = "env";
    for (const std::string& name : unset) append_quoted(command, "-u ", name);
    for (const auto& [name, value] : assigned) append_quoted(command, name + "=", value);
    append_quoted(command, "", HOTCLIP_PATH);
    for (const std::string& arg : args) append_quoted(command, "", arg);
    return command + " </dev/null";
}

CommandResult HotClipRun::start(const std::vector<std::string>& settings,
                                const std::vector<std::string>& args, const std::string& wav_name) {
    std::string command = command_line(settings, args, wav_name);
    append_quoted(command, ">", file("stdout.txt").string());
    append_quoted(command, "2>", file("stderr.txt").string());
    const int raw = std::system(command.c_str());
    // A shell that did not exit normally gives -1, which no exit status can equal.
    CommandResult result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(file("stdout.txt")),
                         slurp(file("stderr.txt"))};
    // Kept for end_resident, which falls back on it when the lock file no longer gives an id.
    started_ = resident_pid();
    return result;
}

CommandResult HotClipRun::start_reading_output(const std::vector<std::string>& settings,
                                               int timeout_ms) {
    FILE* pipe = ::popen((command_line(settings, {}, "speaker.wav") + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return {};
    CommandResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    bool ended = false;
    while (!ended) {
        // Worked out afresh each round, so the limit covers the whole reading and not each wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{::fileno(pipe), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[512];
        // Read from the descriptor and not through stdio, whose buffer could hold bytes that poll
        // does not see.
        const ssize_t got = ::read(::fileno(pipe), buffer, sizeof buffer);
        if (got > 0) result.out.append(buffer, static_cast<std::size_t>(got));
        ended = got == 0;
    }
    started_ = resident_pid();
    // The resident process keeps the pipe until it ends: end it first, so that pclose (which
    // waits for the command only) returns.
    if (!ended && started_ != 0) end_resident(SIGKILL);
    const int raw = ::pclose(pipe);
    if (ended) result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

pid_t HotClipRun::resident_pid() const {
    std::ifstream in(lock_path());
    long pid = 0;
    // A missing file, or one that does not begin with a number, gives 0.
    return in >> pid ? static_cast<pid_t>(pid) : 0;
}

bool process_alive(pid_t pid) {
    // Signal 0 only asks whether the process exists. Ids of 0 and below are refused first because
    // kill takes them as process groups.
    if (pid <= 0 || ::kill(pid, 0) != 0) return false;
    // A process that ended but was not reaped yet (no init reaps in some containers) is gone.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string field;
    // The state is the third field, as in "1234 (hotclip) S"; splitting at spaces relies on a
    // program name without any.
    for (int i = 0; i < 3 && stat >> field; ++i) {
    }
    return field != "Z" && field != "X";
}

bool HotClipRun::end_resident(int signal) {
    const pid_t pid = resident_pid() != 0 ? resident_pid() : started_;
    // With nothing to end, the call counts as a success.
    if (pid == 0) return true;
    ::kill(pid, signal);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (process_alive(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !process_alive(pid);
}

long long wav_frames(const fs::path& wav) {
    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    if (file == nullptr) return -1;
    sf_close(file);
    return info.frames;
}

std::vector<Burst> sound_bursts(const fs::path& wav, double join_gap_s) {
    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    if (file == nullptr) return {};
    // Room for one sample per frame, so the recording must be mono.
    std::vector<short> samples(static_cast<std::size_t>(info.frames));
    sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    const double rate = info.samplerate;
    constexpr short threshold = 500;
    std::vector<Burst> bursts;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) < threshold) continue;
        const double at = static_cast<double>(i) / rate;
        // The gap runs from the last loud sample, not from the burst's start. With a gap of 1.0,
        // loud samples at 0.5, 0.9 and 2.0 s give two bursts: 0.9 joins 0.5, but 2.0 comes 1.1 s
        // later and opens a new one.
        if (!bursts.empty() && at - bursts.back().end_s < join_gap_s) {
            bursts.back().end_s = at;
        } else {
            bursts.push_back({at, at});
        }
    }
    return bursts;
}

}  // namespace hotclip_test
