// The console probe run in a pseudo-terminal as a user's terminal runs a program: keys typed
// into it, its output read back, its modes compared, resized, hung up; optionally under a
// small job-control shell that stops and continues it as an interactive shell does.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

namespace probe {

using namespace std::chrono_literals;

constexpr auto patience = 20s;

struct EnvSetting {
    const char* name;
    const char* value;  // null: unset
};

struct ProbeOptions {
    const char* kind = "terminal";
    const char* ending = "keys";
    unsigned short columns = 80;
    unsigned short rows = 25;
    std::vector<EnvSetting> environment = {{"TERM", "xterm-256color"}, {"NO_COLOR", nullptr}};
    bool stdin_from_null = false;
    bool stdout_to_file = false;
    // Run as a background job of the terminal's session (a process group of its own).
    bool background = false;
    // Run as the foreground job of a small job-control shell: when the job stops, the shell
    // takes the terminal back and notes "stopped" in its jobs file; continue_job() has it put
    // the job into the foreground again and send SIGCONT, as `fg` does.
    bool job_control = false;
    // Start with SIGHUP ignored, as nohup does.
    bool ignore_hangup = false;
};

inline std::string temp_path(const char* what) {
    static int counter = 0;
    return testing::TempDir() + "console_probe_" + std::to_string(::getpid()) + "_" +
           std::to_string(counter++) + "_" + what;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ProbeRun {
  public:
    explicit ProbeRun(const ProbeOptions& options)
        : log_path_(temp_path("log")),
          stdout_path_(temp_path("stdout")),
          jobs_path_(temp_path("jobs")) {
        winsize size{};
        size.ws_col = options.columns;
        size.ws_row = options.rows;
        if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
            ADD_FAILURE() << "openpty failed";
            return;
        }
        // Neither side is the probe's to keep: its streams are copies of the terminal's side.
        for (const int fd : {master_, slave_}) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::tcgetattr(slave_, &before_);
        auto child = testsupport::ChildProcess::start(child_options(options));
        if (!child) {
            ADD_FAILURE() << child.error();
            return;
        }
        child_.emplace(std::move(*child));
        pid_ = child_->pid();
    }

    ~ProbeRun() {
        child_.reset();  // killed and reaped if it still runs, before its terminal goes
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
        std::remove(log_path_.c_str());
        std::remove(stdout_path_.c_str());
        std::remove(jobs_path_.c_str());
    }
    ProbeRun(const ProbeRun&) = delete;
    ProbeRun& operator=(const ProbeRun&) = delete;

    // Types `bytes` into the terminal; the caller asserts it, so that a scenario whose keys
    // did not go in stops there.
    [[nodiscard]] testing::AssertionResult type(std::string_view bytes) {
        const ssize_t written = ::write(master_, bytes.data(), bytes.size());
        if (written == static_cast<ssize_t>(bytes.size())) return testing::AssertionSuccess();
        const std::string why = written < 0 ? std::strerror(errno) : "a short write";
        return testing::AssertionFailure()
               << "typed " << written << " of " << bytes.size() << " bytes: " << why;
    }

    // Waits (reading the terminal meanwhile) until the log holds `text`.
    bool wait_for_log(std::string_view text) {
        return wait_until([&] { return log().find(text) != std::string::npos; });
    }
    bool wait_for_output(std::string_view text) { return wait_for_output_after(0, text); }
    // The same in what came after the first `offset` bytes.
    bool wait_for_output_after(std::size_t offset, std::string_view text) {
        return wait_until([&] { return output_.find(text, offset) != std::string::npos; });
    }

    // Waits for the probe to end; its wait status.
    int wait_exit() {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!ended() && std::chrono::steady_clock::now() < deadline) drain(10);
        if (ended()) return status_;
        ADD_FAILURE() << "the probe did not end; its log:\n" << log();
        return -1;
    }

    // The job-control shell's notes: "job PID", then "stopped" at each stop.
    std::string jobs() const { return read_file(jobs_path_); }
    bool wait_for_jobs(std::string_view text) {
        return wait_until([&] { return jobs().find(text) != std::string::npos; });
    }
    pid_t job_pid() const {
        const std::string notes = jobs();
        return notes.rfind("job ", 0) == 0 ? std::stoi(notes.substr(4)) : -1;
    }
    // `fg`: the stopped job goes on in the foreground.
    void continue_job() { ::kill(pid_, SIGUSR1); }
    bool wait_for_modes(bool raw) {
        return wait_until([&] { return ((modes().c_lflag & ICANON) == 0) == raw; });
    }
    // The terminal goes away: its other side is closed.
    void hang_up() {
        ::close(master_);
        master_ = -1;
    }

    void resize(unsigned short columns, unsigned short rows) {
        winsize size{};
        size.ws_col = columns;
        size.ws_row = rows;
        ::ioctl(master_, TIOCSWINSZ, &size);
    }

    termios modes() const {
        termios now{};
        ::tcgetattr(slave_, &now);
        return now;
    }
    const termios& modes_before() const { return before_; }
    pid_t pid() const { return pid_; }
    std::string log() const { return read_file(log_path_); }
    const std::string& output() const { return output_; }
    std::string stdout_file() const { return read_file(stdout_path_); }

  private:
    // The probe in a session of its own on the terminal, as a terminal starts its program.
    testsupport::ChildOptions child_options(const ProbeOptions& options) const {
        testsupport::ChildOptions child;
        child.argv = {CONSOLE_PROBE_PATH, options.kind, log_path_, options.ending};
        for (const EnvSetting& setting : options.environment) {
            if (setting.value != nullptr) {
                child.environment.push_back(std::string(setting.name) + "=" + setting.value);
            } else {
                child.unset_environment.emplace_back(setting.name);
            }
        }
        child.controlling_terminal = slave_;
        if (options.stdin_from_null) child.input = testsupport::Stream::null();
        if (options.stdout_to_file) child.output = testsupport::Stream::file(stdout_path_);
        if (options.ignore_hangup) child.ignored_signals = {SIGHUP};
        if (options.job_control || options.background) {
            child.before_exec = [this, job_control = options.job_control,
                                 background = options.background] {
                if (job_control) run_job_control_shell();
                if (background) run_as_background_job();
            };
        }
        return child;
    }

    // The session leader stays the foreground job and passes on how the probe ended.
    static void run_as_background_job() {
        const pid_t job = ::fork();
        if (job > 0) {
            int status = 0;
            ::waitpid(job, &status, 0);
            ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        }
        ::setpgid(0, 0);
    }

    // The session leader as an interactive shell: the probe runs as a job in a process group
    // of its own (not an orphaned one, so that it may stop), in the terminal's foreground.
    void run_job_control_shell() const {
        ::signal(SIGTTOU, SIG_IGN);
        sigset_t continue_request;
        sigemptyset(&continue_request);
        sigaddset(&continue_request, SIGUSR1);
        sigset_t unblocked;
        ::sigprocmask(SIG_BLOCK, &continue_request, &unblocked);
        const pid_t job = ::fork();
        if (job == 0) {
            ::setpgid(0, 0);
            ::tcsetpgrp(0, ::getpid());
            ::signal(SIGTTOU, SIG_DFL);
            ::sigprocmask(SIG_SETMASK, &unblocked, nullptr);
            return;
        }
        ::setpgid(job, job);
        ::tcsetpgrp(0, job);
        note_job("job " + std::to_string(job) + "\n");
        for (;;) {
            int status = 0;
            if (::waitpid(job, &status, WUNTRACED) != job) ::_exit(126);
            if (!WIFSTOPPED(status)) {
                ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
            }
            ::tcsetpgrp(0, ::getpgrp());
            note_job("stopped\n");
            int request = 0;
            ::sigwait(&continue_request, &request);
            ::tcsetpgrp(0, job);
            ::kill(-job, SIGCONT);
        }
    }
    void note_job(const std::string& note) const {
        std::FILE* notes = std::fopen(jobs_path_.c_str(), "a");
        if (notes == nullptr) return;
        std::fputs(note.c_str(), notes);
        std::fclose(notes);
    }

    // Waits until the condition holds, or until it never can: the probe ended (what it wrote
    // before is all there is), or the patience ran out.
    template <typename Condition>
    bool wait_until(Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            if (condition()) return true;
            if (ended()) break;
            drain(10);
        }
        if (condition()) return true;
        if (exited_) ADD_FAILURE() << "the probe ended early, wait status " << status_;
        return false;
    }

    // True once the probe has ended (it is then reaped, its output read to the end).
    bool ended() {
        if (exited_) return true;
        const auto status = child_ ? child_->try_wait() : std::nullopt;
        if (!status) return false;
        status_ = status->raw();
        exited_ = true;
        drain(0);
        return true;
    }

    void drain(int wait_ms) {
        if (master_ < 0) {
            ::poll(nullptr, 0, wait_ms);
            return;
        }
        pollfd ready{master_, POLLIN, 0};
        while (::poll(&ready, 1, wait_ms) > 0 && (ready.revents & POLLIN) != 0) {
            char buffer[4096];
            const ssize_t got = ::read(master_, buffer, sizeof buffer);
            if (got <= 0) return;
            output_.append(buffer, static_cast<std::size_t>(got));
            wait_ms = 0;
        }
    }

    std::string log_path_;
    std::string stdout_path_;
    std::string jobs_path_;
    int master_ = -1;
    int slave_ = -1;
    termios before_{};
    std::optional<testsupport::ChildProcess> child_;
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
    std::string output_;
};

inline void expect_raw(const termios& modes, const termios& before) {
    EXPECT_EQ(modes.c_lflag & static_cast<tcflag_t>(ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(modes.c_iflag & static_cast<tcflag_t>(ICRNL | IXON), 0u);
    EXPECT_EQ(modes.c_oflag, before.c_oflag) << "output processing must stay as it was";
}

inline void expect_restored(const termios& modes, const termios& before) {
    EXPECT_EQ(modes.c_iflag, before.c_iflag);
    EXPECT_EQ(modes.c_oflag, before.c_oflag);
    EXPECT_EQ(modes.c_cflag, before.c_cflag);
    EXPECT_EQ(modes.c_lflag, before.c_lflag);
    EXPECT_EQ(modes.c_cc[VMIN], before.c_cc[VMIN]);
    EXPECT_EQ(modes.c_cc[VTIME], before.c_cc[VTIME]);
}

// The user's screen is back, the cursor shown and the attributes plain: the restoring
// sequence came after the last switch to the console's screen and the last hidden cursor.
inline void expect_screen_given_back(const std::string& output) {
    constexpr std::string_view leave = "\x18\x1b[0m\x1b[?25h\x1b[?1049l";
    const auto left = output.rfind(leave);
    ASSERT_NE(left, std::string::npos) << testing::PrintToString(output.substr(output.size() - 40));
    const auto entered = output.rfind("\x1b[?1049h");
    ASSERT_NE(entered, std::string::npos);
    EXPECT_GT(left, entered);
    const auto hidden = output.rfind("\x1b[?25l");
    EXPECT_TRUE(hidden == std::string::npos || left > hidden);
}

}  // namespace probe
