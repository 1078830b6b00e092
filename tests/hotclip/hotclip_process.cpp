// Running the built hotclip and reading what it left behind.
#include "tests/hotclip/hotclip_process.h"

#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace hotclip_test {

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

HotClipRun::HotClipRun() {
    set_shift(false);
}

HotClipRun::~HotClipRun() {
    if (resident_pid() != 0) end_resident(SIGKILL);
}

void HotClipRun::set_shift(bool down) {
    // Written whole in place: the reader takes the first byte whenever it looks.
    std::ofstream(file("shift"), std::ios::binary | std::ios::trunc) << (down ? '1' : '0');
}

CommandResult HotClipRun::start(const std::vector<std::string>& settings,
                                const std::vector<std::string>& args, const std::string& wav_name) {
    // env takes its -u options before the assignments; a later assignment wins.
    std::string unset = "env -u DISPLAY -u PCSIM_CPU -u PCSIM_FREE_KB -u TMPDIR";
    std::string assign = " XDG_RUNTIME_DIR=" + quoted(temp_.root().string());
    assign += " PCSIM_SHIFT=" + quoted("file:" + file("shift").string());
    assign += " PCSIM_SPEAKER=" + quoted("wav:" + file(wav_name).string());
    for (const std::string& setting : settings) {
        if (setting.starts_with('-')) {
            unset += " -u " + quoted(setting.substr(1));
            const auto at = assign.find(" " + setting.substr(1) + "=");
            if (at != std::string::npos) assign.erase(at, assign.find(' ', at + 1) - at);
        } else {
            assign += " " + quoted(setting);
        }
    }
    std::string command = unset + assign;
    command += " " + quoted(HOTCLIP_PATH);
    for (const std::string& arg : args) command += " " + quoted(arg);
    command += " </dev/null >" + quoted(file("stdout.txt").string()) + " 2>" +
               quoted(file("stderr.txt").string());
    const int raw = std::system(command.c_str());
    CommandResult result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(file("stdout.txt")),
                         slurp(file("stderr.txt"))};
    started_ = resident_pid();
    return result;
}

pid_t HotClipRun::resident_pid() const {
    std::ifstream in(lock_path());
    long pid = 0;
    return in >> pid ? static_cast<pid_t>(pid) : 0;
}

bool process_alive(pid_t pid) {
    if (pid <= 0 || ::kill(pid, 0) != 0) return false;
    // A process that ended but was not reaped yet (no init reaps in some containers) is gone.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string field;
    for (int i = 0; i < 3 && stat >> field; ++i) {
    }
    return field != "Z" && field != "X";
}

bool HotClipRun::end_resident(int signal) {
    const pid_t pid = resident_pid() != 0 ? resident_pid() : started_;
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
    std::vector<short> samples(static_cast<std::size_t>(info.frames));
    sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    const double rate = info.samplerate;
    constexpr short threshold = 500;
    std::vector<Burst> bursts;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) < threshold) continue;
        const double at = static_cast<double>(i) / rate;
        if (!bursts.empty() && at - bursts.back().end_s < join_gap_s) {
            bursts.back().end_s = at;
        } else {
            bursts.push_back({at, at});
        }
    }
    return bursts;
}

}  // namespace hotclip_test
