// Starting the test's own PulseAudio server and recording through it.
#include "tests/pulse/pulse_server.h"

#include <signal.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "tests/support/child_process.h"

namespace pulsetest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The message for a missed deadline in start() spells this out as 10 s, so the two change
// together.
constexpr int startup_timeout_ms = 10'000;
// Samples of smaller magnitude count as quiet in sound_span, so this decides the lengths and the
// offset that compare_sound reports.
constexpr float sound_level = 0.1F;

// The server listens here, answers() looks for the file here and clients connect here, so all
// three must go through this function.
std::string socket_path(const fs::path& folder) {
    return (folder / "pulse" / "native").string();
}

// The last non-empty line of the log, or an empty string when the log cannot be read.
std::string tail_of(const fs::path& log) {
    std::ifstream in(log);
    std::string line;
    std::string last;
    while (std::getline(in, line)) {
        if (!line.empty()) last = line;
    }
    return last;
}

}  // namespace

namespace {

// The children started here, by process id, until they are waited on; those left when the test
// program ends are killed then.
std::map<pid_t, testsupport::ChildProcess>& children() {
    static std::map<pid_t, testsupport::ChildProcess> started;
    return started;
}

// How `pid` ended, as a shell shows it, once it has; it is then forgotten.
std::optional<int> ended(pid_t pid, std::chrono::milliseconds timeout) {
    const auto child = children().find(pid);
    if (child == children().end()) return -1;
    const auto status = child->second.wait_for(timeout);
    if (!status) return std::nullopt;
    children().erase(child);
    return status->shell_code();
}

}  // namespace

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& settings,
            const fs::path& output) {
    testsupport::ChildOptions options;
    options.argv = argv;
    options.environment = settings;
    options.input = testsupport::Stream::null();
    options.output =
        output.empty() ? testsupport::Stream::null() : testsupport::Stream::file(output.string());
    options.error = testsupport::Stream::same_as_output();
    auto child = testsupport::ChildProcess::start(options);
    if (!child) return 0;
    const pid_t pid = child->pid();
    children().emplace(pid, std::move(*child));
    return pid;
}

int wait_for(pid_t pid, int timeout_ms) {
    if (const auto code = ended(pid, std::chrono::milliseconds(timeout_ms))) return *code;
    children().erase(pid);  // killed and reaped
    return -1;
}

std::unique_ptr<PulseServer> PulseServer::start(std::string& why_not) {
    using testsupport::on_path;
    if (!on_path("pulseaudio") || !on_path("parecord") || !on_path("pactl")) {
        why_not = "pulseaudio or pulseaudio-utils is not installed";
        return nullptr;
    }
    std::unique_ptr<PulseServer> server(new PulseServer());
    const fs::path folder = server->folder();
    const fs::path log = folder / "pulseaudio.log";
    const std::string sink_options = " rate=48000 channels=1 format=s16le";
    // -n: no default configuration (no sound card, no desktop modules); a user server even as
    // root, kept running while idle, with anonymous access on the private socket only.
    server->pid_ =
        spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
               "--disable-shm=yes", "--log-level=notice",
               "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_path(folder),
               // Each sink's description is its name: SDL lists the devices by description.
               "--load=module-null-sink sink_name=" + std::string(playback_sink) + sink_options +
                   " sink_properties=device.description=" + playback_sink,
               "--load=module-null-sink sink_name=" + std::string(speech_sink) + sink_options +
                   " sink_properties=device.description=" + speech_sink},
              {"XDG_RUNTIME_DIR=" + folder.string(), "HOME=" + folder.string(),
               "XDG_CONFIG_HOME=" + (folder / "config").string()},
              log);
    if (server->pid_ == 0) {
        why_not = "pulseaudio could not be run";
        return nullptr;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(startup_timeout_ms);
    while (!server->answers()) {
        if (ended(server->pid_, 0ms)) {
            server->pid_ = 0;
            why_not = "pulseaudio ended at start-up: " + tail_of(log);
            return nullptr;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            why_not = "pulseaudio did not answer within 10 s: " + tail_of(log);
            return nullptr;
        }
        std::this_thread::sleep_for(20ms);
    }
    return server;
}

PulseServer::~PulseServer() {
    stop();
}

void PulseServer::stop() {
    if (pid_ == 0) return;
    ::kill(pid_, SIGKILL);
    wait_for(pid_, 5'000);
    pid_ = 0;
}

int PulseServer::streams(const std::string& kind) const {
    testsupport::ChildOptions options;
    options.argv = {"pactl", "list", "short", kind};
    options.environment = client_settings();
    options.output = testsupport::Stream::pipe();
    auto pactl = testsupport::ChildProcess::start(options);
    if (!pactl) return -1;
    const auto [listing, ended] = pactl->read_pipe(STDOUT_FILENO, 5s);
    const auto status = pactl->wait_for(ended ? 5s : 0s);
    if (!status || status->exit_code() != 0) return -1;
    return static_cast<int>(std::count(listing.begin(), listing.end(), '\n'));
}

// The socket file is a cheap first check that saves starting pactl too early. Its presence does
// not prove that requests are served, so pactl must also complete an exchange.
bool PulseServer::answers() const {
    if (!fs::exists(socket_path(folder()))) return false;
    std::vector<std::string> argv{"pactl", "info"};
    const pid_t pid = spawn(argv, client_settings());
    return pid != 0 && wait_for(pid, 5'000) == 0;
}

std::vector<std::string> PulseServer::client_settings() const {
    return {"PULSE_SERVER=unix:" + socket_path(folder()),
            "PULSE_SINK=" + std::string(playback_sink),
            "PULSE_SOURCE=" + std::string(speech_sink) + ".monitor",
            "PULSE_COOKIE=" + (folder() / "cookie").string(), "SDL_AUDIODRIVER=pulseaudio",
            // Read by a sanitized build alone; the thread sanitizer keeps its other options.
            "LSAN_OPTIONS=suppressions=" + std::string(PULSE_LSAN_SUPPRESSIONS),
            "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=" +
                std::string(PULSE_TSAN_SUPPRESSIONS)};
}

// Values are joined unquoted, so none may hold a space or a shell character. The trailing space
// lets a caller append more settings directly.
std::string PulseServer::client_environment() const {
    std::string line;
    for (const std::string& setting : client_settings()) line += setting + " ";
    return line;
}

// Leaving the wait loop by its return keeps pid_ set, which is what started() reports. A failed
// spawn or five seconds without data ends with pid_ at 0.
MonitorRecording::MonitorRecording(const PulseServer& server, const std::string& sink,
                                   fs::path file)
    : file_(std::move(file)) {
    pid_ = spawn({"parecord", "--device=" + sink + ".monitor", "--rate=48000", "--channels=1",
                  "--format=s16le", "--file-format=wav", "--latency-msec=10", file_.string()},
                 server.client_settings());
    // The recording has begun once data reaches the file beyond its header.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    std::error_code error;
    while (pid_ != 0 && std::chrono::steady_clock::now() < deadline) {
        // Until the file exists, file_size returns the largest value of its type, which passes the
        // size test; the error check is what rejects it.
        if (fs::file_size(file_, error) > 4'096 && !error) return;
        std::this_thread::sleep_for(10ms);
    }
    if (pid_ != 0) ::kill(pid_, SIGKILL), wait_for(pid_, 1'000);
    pid_ = 0;
}

MonitorRecording::~MonitorRecording() {
    if (pid_ != 0) stop();
}

// The samples are handed out once: a second call finds pid_ at 0 and returns nothing.
std::vector<float> MonitorRecording::stop() {
    if (pid_ == 0) return {};
    // SIGINT: parecord ends cleanly and completes the file's header.
    ::kill(pid_, SIGINT);
    wait_for(pid_, 5'000);
    pid_ = 0;
    return read_sound(file_);
}

// The limit covers the whole playing time, so a sound longer than a minute counts as failed.
bool play_into(const PulseServer& server, const std::string& sink, const fs::path& file) {
    const pid_t pid =
        spawn({"paplay", "--device=" + sink, file.string()}, server.client_settings());
    return pid != 0 && wait_for(pid, 60'000) == 0;
}

std::vector<float> read_sound(const fs::path& file) {
    // libsndfile wants the format field zeroed before a file is opened for reading.
    SF_INFO info{};
    SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
    if (sound == nullptr) return {};
    std::vector<float> frames(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(sound, frames.data(), info.frames);
    sf_close(sound);
    std::vector<float> first(static_cast<std::size_t>(info.frames));
    // Samples are interleaved: in a stereo file, frame 3 has its first channel at index 6.
    for (std::size_t i = 0; i < first.size(); ++i) first[i] = frames[i * info.channels];
    return first;
}

namespace {

// Both ends are inclusive, so loops with an exclusive end use last + 1.
struct Span {
    std::size_t first = 0;
    std::size_t last = 0;
    bool found = false;
};

// The sound from the first sample above the level at or after `from`, joined across quiet
// stretches shorter than `join` samples.
Span sound_span(const std::vector<float>& samples, std::size_t from, std::size_t join) {
    Span span;
    for (std::size_t i = from; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) < sound_level) continue;
        if (!span.found) {
            span = {i, i, true};
        } else if (i - span.last > join) {
            // With a join of 24,000 and the last loud sample at 10,000, a loud sample at 34,000
            // still belongs to the span, while one at 34,001 ends it.
            break;
        }
        span.last = i;
    }
    return span;
}

// The correlation coefficient of the reference's samples [first, last) with the recording
// `lag` samples later, and the reference's energy there.
struct Window {
    double correlation = 0;
    double energy = 0;
};

Window correlation_at(const std::vector<float>& recorded, const std::vector<float>& reference,
                      std::size_t first, std::size_t last, long lag) {
    double both = 0;
    double ref_energy = 0;
    double rec_energy = 0;
    for (std::size_t i = first; i < last; ++i) {
        const long at = static_cast<long>(i) + lag;
        const double heard =
            at >= 0 && at < static_cast<long>(recorded.size()) ? recorded[at] : 0.0;
        both += heard * reference[i];
        ref_energy += reference[i] * reference[i];
        rec_energy += heard * heard;
    }
    const double c =
        ref_energy > 0 && rec_energy > 0 ? both / std::sqrt(ref_energy * rec_energy) : 0;
    return {c, ref_energy};
}

// Tries each lag from `from` to `to` inclusive, and the earliest wins a tie. The cost is lags
// times window length: 4,801 lags over 960 samples is about 4.6 million steps.
long best_lag(const std::vector<float>& recorded, const std::vector<float>& reference,
              std::size_t first, std::size_t last, long from, long to, double& correlation) {
    long best = from;
    correlation = -1;
    for (long lag = from; lag <= to; ++lag) {
        const double c = correlation_at(recorded, reference, first, last, lag).correlation;
        if (c > correlation) {
            correlation = c;
            best = lag;
        }
    }
    return best;
}

}  // namespace

Likeness compare_sound(const std::vector<float>& recorded, const std::vector<float>& reference,
                       std::size_t from) {
    constexpr std::size_t join = 24'000;  // half a second
    constexpr long search = 256;
    // A sound server under load may insert or drop a few milliseconds (an underrun plays
    // silence and the rest comes later; a rewind can skip a little): a 20 ms window of the
    // reference that no longer matches is looked for up to 50 ms either side.
    constexpr std::size_t window = 960;
    constexpr long back = 2'400;
    constexpr long ahead = 2'400;
    constexpr double in_step = 0.9;
    Likeness likeness;
    // The join here is 50 s, so pauses inside the reference stay part of it, while half a second
    // of quiet ends the sound in the recording. That is how `from` can step through several plays
    // in one recording.
    const Span ref = sound_span(reference, 0, join * 100);
    const Span heard = sound_span(recorded, from, join);
    if (!ref.found || !heard.found) return likeness;
    likeness.reference_s = static_cast<double>(ref.last - ref.first) / 48'000;
    likeness.recorded_s = static_cast<double>(heard.last - heard.first) / 48'000;
    // If the reference gets loud at sample 100 and the recording at 5,100, the rough lag is 5,000
    // and lags 4,744 to 5,256 are tried.
    const long rough = static_cast<long>(heard.first) - static_cast<long>(ref.first);
    double ignored = 0;
    long lag = best_lag(recorded, reference, ref.first, std::min(ref.first + window, ref.last + 1),
                        rough - search, rough + search, ignored);
    likeness.offset = static_cast<long>(ref.first) + lag;
    double weighted = 0;
    double energy = 0;
    // The lag carries over from window to window, so a shift found once holds for the rest of the
    // sound.
    for (std::size_t first = ref.first; first <= ref.last; first += window) {
        const std::size_t last = std::min(first + window, ref.last + 1);
        Window here = correlation_at(recorded, reference, first, last, lag);
        // Only a window that no longer matches is looked for further on: a waveform repeats
        // itself closely enough to be matched a period away.
        if (here.correlation < in_step) {
            double c = 0;
            const long moved =
                best_lag(recorded, reference, first, last, lag - back, lag + ahead, c);
            // When nothing nearby is better, the window keeps its low score and the lag stays put
            // for the next one.
            if (c > here.correlation) {
                lag = moved;
                here.correlation = c;
            }
        }
        // The energy is the reference's own and does not depend on the lag, so it still holds
        // after a move. Scores 1.0 and 0.5 with energies 9 and 1 average to 0.95.
        weighted += here.correlation * here.energy;
        energy += here.energy;
    }
    likeness.correlation = energy > 0 ? weighted / energy : 0;
    return likeness;
}

}  // namespace pulsetest
