// The consoles as a user meets them: the probe program runs in a pseudo-terminal, gets keys
// typed into it, draws into it, and is ended by keys, signals, a crash or exit(); afterwards
// the terminal's modes must be what they were and the screen must be the user's own again.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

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
};

std::string temp_path(const char* what) {
    static int counter = 0;
    return testing::TempDir() + "console_probe_" + std::to_string(::getpid()) + "_" +
           std::to_string(counter++) + "_" + what;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ProbeRun {
  public:
    explicit ProbeRun(const ProbeOptions& options)
        : log_path_(temp_path("log")), stdout_path_(temp_path("stdout")) {
        winsize size{};
        size.ws_col = options.columns;
        size.ws_row = options.rows;
        if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
            ADD_FAILURE() << "openpty failed";
            return;
        }
        ::tcgetattr(slave_, &before_);
        pid_ = ::fork();
        if (pid_ == 0) run_child(options);
    }

    ~ProbeRun() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
        std::remove(log_path_.c_str());
        std::remove(stdout_path_.c_str());
    }
    ProbeRun(const ProbeRun&) = delete;
    ProbeRun& operator=(const ProbeRun&) = delete;

    void type(std::string_view bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Waits (reading the terminal meanwhile) until the log holds `text`.
    bool wait_for_log(std::string_view text) {
        return wait_until([&] { return log().find(text) != std::string::npos; });
    }
    bool wait_for_output(std::string_view text) {
        return wait_until([&] { return output_.find(text) != std::string::npos; });
    }

    // Waits for the probe to end; its wait status.
    int wait_exit() {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            drain(10);
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                drain(0);
                return status;
            }
        }
        ADD_FAILURE() << "the probe did not end";
        return -1;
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
    [[noreturn]] void run_child(const ProbeOptions& options) {
        ::setsid();
        ::ioctl(slave_, TIOCSCTTY, 0);
        if (options.stdin_from_null) {
            ::dup2(::open("/dev/null", O_RDONLY), 0);
        } else {
            ::dup2(slave_, 0);
        }
        if (options.stdout_to_file) {
            ::dup2(::open(stdout_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        } else {
            ::dup2(slave_, 1);
        }
        ::dup2(slave_, 2);
        ::close(master_);
        ::close(slave_);
        if (options.background) {
            // The session leader stays the foreground job and passes on how the probe ended.
            const pid_t job = ::fork();
            if (job > 0) {
                int status = 0;
                ::waitpid(job, &status, 0);
                ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
            }
            ::setpgid(0, 0);
        }
        for (const EnvSetting& setting : options.environment) {
            if (setting.value != nullptr) {
                ::setenv(setting.name, setting.value, 1);
            } else {
                ::unsetenv(setting.name);
            }
        }
        ::execl(CONSOLE_PROBE_PATH, CONSOLE_PROBE_PATH, options.kind, log_path_.c_str(),
                options.ending, static_cast<char*>(nullptr));
        ::_exit(127);
    }

    template <typename Condition>
    bool wait_until(Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            if (condition()) return true;
            drain(10);
        }
        return condition();
    }

    void drain(int wait_ms) {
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
    int master_ = -1;
    int slave_ = -1;
    termios before_{};
    pid_t pid_ = -1;
    bool exited_ = false;
    std::string output_;
};

void expect_raw(const termios& modes, const termios& before) {
    EXPECT_EQ(modes.c_lflag & static_cast<tcflag_t>(ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(modes.c_iflag & static_cast<tcflag_t>(ICRNL | IXON), 0u);
    EXPECT_EQ(modes.c_oflag, before.c_oflag) << "output processing must stay as it was";
}

void expect_restored(const termios& modes, const termios& before) {
    EXPECT_EQ(modes.c_iflag, before.c_iflag);
    EXPECT_EQ(modes.c_oflag, before.c_oflag);
    EXPECT_EQ(modes.c_cflag, before.c_cflag);
    EXPECT_EQ(modes.c_lflag, before.c_lflag);
    EXPECT_EQ(modes.c_cc[VMIN], before.c_cc[VMIN]);
    EXPECT_EQ(modes.c_cc[VTIME], before.c_cc[VTIME]);
}

// The user's screen is back, the cursor shown and the attributes plain: the restoring
// sequence came after the last switch to the console's screen and the last hidden cursor.
void expect_screen_given_back(const std::string& output) {
    constexpr std::string_view leave = "\x18\x1b[0m\x1b[?25h\x1b[?1049l";
    const auto left = output.rfind(leave);
    ASSERT_NE(left, std::string::npos) << testing::PrintToString(output.substr(output.size() - 40));
    const auto entered = output.rfind("\x1b[?1049h");
    ASSERT_NE(entered, std::string::npos);
    EXPECT_GT(left, entered);
    const auto hidden = output.rfind("\x1b[?25l");
    EXPECT_TRUE(hidden == std::string::npos || left > hidden);
}

enum class Ending { signal, key, crash };

struct EndingCase {
    const char* name;
    const char* kind;
    Ending how;
    int signal_number;         // sent (Ending::signal) or expected (Ending::crash)
    const char* probe_ending;  // what the probe does by itself
    std::string_view keys;     // typed (Ending::key)
    int exit_status;           // expected for Ending::key and exit()
};

const EndingCase ending_cases[] = {
    {"TerminalSigterm", "terminal", Ending::signal, SIGTERM, "keys", "", 0},
    {"TerminalSighup", "terminal", Ending::signal, SIGHUP, "keys", "", 0},
    {"TerminalSigint", "terminal", Ending::signal, SIGINT, "keys", "", 0},
    {"TerminalSegfault", "terminal", Ending::crash, SIGSEGV, "crash", "", 0},
    {"TerminalAbort", "terminal", Ending::crash, SIGABRT, "abort", "", 0},
    {"TerminalExitCall", "terminal", Ending::key, 0, "exit", "", 3},
    {"TerminalNormalExit", "terminal", Ending::key, 0, "keys", "q", 0},
    {"TerminalCtrlBreak", "terminal", Ending::key, 0, "keys", "\x03", 130},
    {"LineSigterm", "line", Ending::signal, SIGTERM, "keys", "", 0},
    {"LineSighup", "line", Ending::signal, SIGHUP, "keys", "", 0},
    {"LineSegfault", "line", Ending::crash, SIGSEGV, "crash", "", 0},
    {"LineNormalExit", "line", Ending::key, 0, "keys", "q", 0},
    {"LineCtrlBreak", "line", Ending::key, 0, "keys", "\x03", 130},
};

void PrintTo(const EndingCase& c, std::ostream* os) {
    *os << c.name;
}

class ConsoleEnding : public testing::TestWithParam<EndingCase> {};

TEST_P(ConsoleEnding, PutsTheTerminalBack) {
    const EndingCase& c = GetParam();
    ProbeOptions options;
    options.kind = c.kind;
    options.ending = c.probe_ending;
    ProbeRun probe(options);
    ASSERT_TRUE(probe.wait_for_log("ready")) << probe.log();
    const bool ends_by_itself = std::string_view(c.probe_ending) != "keys";
    if (!ends_by_itself) expect_raw(probe.modes(), probe.modes_before());

    if (c.how == Ending::signal) ::kill(probe.pid(), c.signal_number);
    if (!c.keys.empty()) probe.type(c.keys);
    const int status = probe.wait_exit();

    if (c.how == Ending::key) {
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.exit_status);
    } else if (c.how == Ending::signal) {
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), c.signal_number);
    } else {
        // A sanitizer's own crash handler, which runs after ours, reports the crash and ends
        // the process its own way (an abort or a failure status).
        const bool sanitizer_ending = (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) ||
                                      (WIFEXITED(status) && WEXITSTATUS(status) != 0);
        EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) ||
                    sanitizer_ending)
            << status;
    }
    expect_restored(probe.modes(), probe.modes_before());
    if (std::string_view(c.kind) == "terminal") expect_screen_given_back(probe.output());
}

INSTANTIATE_TEST_SUITE_P(WaysOut, ConsoleEnding, testing::ValuesIn(ending_cases),
                         [](const testing::TestParamInfo<EndingCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

TEST(TerminalConsole, KeysTypedIntoTheTerminalReachTheMachine) {
    ProbeRun probe(ProbeOptions{});
    ASSERT_TRUE(probe.wait_for_log("ready"));
    probe.type("a\x1b[1;5D\x1bOP\x1b[4~");
    ASSERT_TRUE(probe.wait_for_log("key 4F00")) << probe.log();
    // A lone Esc becomes a key once its short wait has passed.
    probe.type("\x1b");
    ASSERT_TRUE(probe.wait_for_log("key 011B")) << probe.log();
    probe.type(
        "\x1b"
        "5\x1b[1;3R\r q");
    EXPECT_TRUE(WIFEXITED(probe.wait_exit()));
    EXPECT_NE(probe.log().find("key 1E61\nkey 7300\nkey 3B00\nkey 4F00\nkey 011B\nkey 7C00\n"
                               "key 6A00\nkey 1C0D\nkey 3920\nkey 1071\n"),
              std::string::npos)
        << probe.log();
}

TEST(TerminalConsole, WhatTheProgramPrintsWhileDrawnShowsAfterTheScreenIsGivenBack) {
    ProbeOptions options;
    options.ending = "print";
    ProbeRun probe(options);
    ASSERT_TRUE(probe.wait_for_log("ready"));
    probe.type("q");
    EXPECT_TRUE(WIFEXITED(probe.wait_exit()));
    const std::string& shown = probe.output();
    const auto left = shown.rfind("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos);
    EXPECT_NE(shown.find("printed while drawn", left), std::string::npos);
    EXPECT_EQ(shown.find("printed while drawn"), shown.find("printed while drawn", left));
}

TEST(TerminalConsole, KeysTypedAheadOfAFullBufferAreNotLost) {
    ProbeRun probe(ProbeOptions{});
    ASSERT_TRUE(probe.wait_for_log("ready"));
    probe.type(std::string(40, 'x') + "q");
    EXPECT_TRUE(WIFEXITED(probe.wait_exit()));
    std::string expected;
    for (int i = 0; i < 40; ++i) expected += "key 2D78\n";
    EXPECT_NE(probe.log().find(expected + "key 1071\n"), std::string::npos) << probe.log();
}

TEST(TerminalConsole, ColoursFollowTermAndNoColor) {
    struct Case {
        std::vector<EnvSetting> environment;
        const char* expected_log;
        const char* expected_output;
    };
    const Case cases[] = {
        {{{"TERM", "xterm-256color"}, {"NO_COLOR", nullptr}}, "colour=1", "\x1b[0;97;44mREADY"},
        {{{"TERM", "xterm-256color"}, {"NO_COLOR", "1"}}, "colour=0", "\x1b[0;1mREADY"},
        {{{"TERM", "vt100"}, {"NO_COLOR", nullptr}}, "colour=0", "\x1b[0;1mREADY"},
        {{{"TERM", nullptr}, {"NO_COLOR", nullptr}}, "colour=0", "\x1b[0;1mREADY"},
    };
    for (const Case& c : cases) {
        ProbeOptions options;
        options.environment = c.environment;
        ProbeRun probe(options);
        ASSERT_TRUE(probe.wait_for_log("ready"));
        EXPECT_NE(probe.log().find(c.expected_log), std::string::npos) << probe.log();
        EXPECT_TRUE(probe.wait_for_output(c.expected_output)) << c.expected_log;
        probe.type("q");
        probe.wait_exit();
    }
}

TEST(TerminalConsole, TooSmallTerminalShowsOneLineAndTheScreenWhenItGrows) {
    ProbeOptions options;
    options.columns = 70;
    options.rows = 20;
    ProbeRun probe(options);
    ASSERT_TRUE(probe.wait_for_log("ready"));
    ASSERT_TRUE(
        probe.wait_for_output("Please enlarge the terminal to at least 80 x 25 (now 70 x 20)."));
    EXPECT_EQ(probe.output().find("READY"), std::string::npos);

    probe.resize(80, 25);
    ASSERT_TRUE(probe.wait_for_output("READY"));
    const auto notice = probe.output().find("Please enlarge");
    // The grown screen is drawn afresh: cleared, then every cell.
    EXPECT_NE(probe.output().find("\x1b[2J", notice), std::string::npos);

    probe.resize(79, 25);
    ASSERT_TRUE(probe.wait_for_output("(now 79 x 25)."));
    probe.type("q");
    EXPECT_TRUE(WIFEXITED(probe.wait_exit()));
}

TEST(TerminalConsole, WithoutATerminalOnStandardInputThereAreNoKeysButAScreen) {
    ProbeOptions options;
    options.stdin_from_null = true;
    ProbeRun probe(options);
    ASSERT_TRUE(probe.wait_for_log("ready"));
    EXPECT_NE(probe.log().find("reads=0 draws=1"), std::string::npos) << probe.log();
    EXPECT_TRUE(probe.wait_for_output("READY"));
    ::kill(probe.pid(), SIGTERM);
    probe.wait_exit();
    expect_screen_given_back(probe.output());
    expect_restored(probe.modes(), probe.modes_before());
}

TEST(TerminalConsole, WithoutATerminalOnStandardOutputNothingIsDrawn) {
    ProbeOptions options;
    options.stdout_to_file = true;
    ProbeRun probe(options);
    ASSERT_TRUE(probe.wait_for_log("ready"));
    EXPECT_NE(probe.log().find("reads=1 draws=0"), std::string::npos) << probe.log();
    probe.type("q");
    EXPECT_TRUE(WIFEXITED(probe.wait_exit()));
    EXPECT_EQ(probe.stdout_file(), "");
    expect_restored(probe.modes(), probe.modes_before());
}

TEST(Consoles, ABackgroundJobGetsNoKeysAndIsNotStopped) {
    for (const char* kind : {"terminal", "line"}) {
        ProbeOptions options;
        options.kind = kind;
        options.ending = "exit";
        options.background = true;
        ProbeRun probe(options);
        const int status = probe.wait_exit();
        ASSERT_TRUE(WIFEXITED(status)) << kind;
        EXPECT_EQ(WEXITSTATUS(status), 3) << kind;
        EXPECT_NE(probe.log().find("reads=0"), std::string::npos) << kind << ": " << probe.log();
        expect_restored(probe.modes(), probe.modes_before());
    }
}

TEST(LineConsole, OutputLinesStayLinesAndKeysArrive) {
    ProbeOptions options;
    options.kind = "line";
    ProbeRun probe(options);
    ASSERT_TRUE(probe.wait_for_log("ready"));
    EXPECT_NE(probe.log().find("reads=1"), std::string::npos);
    EXPECT_TRUE(probe.wait_for_output("line output\r\n"));
    probe.type("\x1b");
    ASSERT_TRUE(probe.wait_for_log("key 011B"));
    probe.type("\x1b[1;5C q");
    EXPECT_TRUE(WIFEXITED(probe.wait_exit()));
    EXPECT_NE(probe.log().find("key 011B\nkey 7400\nkey 3920\nkey 1071\n"), std::string::npos)
        << probe.log();
    // No screen switching for a command-line tool.
    EXPECT_EQ(probe.output().find("\x1b[?1049"), std::string::npos);
}

TEST(LineConsole, WithoutATerminalThereAreNoKeysAndNothingChanges) {
    ProbeOptions options;
    options.kind = "line";
    options.stdin_from_null = true;
    ProbeRun probe(options);
    ASSERT_TRUE(probe.wait_for_log("ready"));
    EXPECT_NE(probe.log().find("reads=0"), std::string::npos);
    expect_restored(probe.modes(), probe.modes_before());
    ::kill(probe.pid(), SIGTERM);
    probe.wait_exit();
}

}  // namespace
