// hotclip when what it depends on fails or is not what it seems: a resident copy that cannot end
// at once (its sound or X server stopped) is waited for by --stop with a word about why; its end
// and the reason reach the system log; and what another user put at the lock file's name in a
// shared temporary folder is named, never waited on.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/hotclip/hotclip_process.h"
#include "tests/support/as_nobody.h"
#include "tests/support/kernel_keyboards.h"
#include "tests/x11/xvfb.h"

namespace {

namespace fs = std::filesystem;
using hotclip_test::HotClipRun;
using namespace std::chrono_literals;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Waits, up to `limit`, until `done` holds.
bool eventually(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= give_up) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// As root, with another user (nobody) putting things in the shared temporary folder that holds
// the lock file when XDG_RUNTIME_DIR is unset.
TEST(HotClipServers, WhatAnotherUserPutsAtTheLockFilesNameIsNamedAndNeverWaitedOn) {
    if (const auto why = testsupport::cannot_run_as_nobody()) GTEST_SKIP() << *why;
    HotClipRun run;
    const std::string shared = testsupport::make_shared_folder(run.file(""), "shared");
    const std::vector<std::string> in_shared{"-XDG_RUNTIME_DIR", "TMPDIR=" + shared};
    const std::string lock = shared + "/hotclip-" + std::to_string(::getuid()) + ".pid";
    const std::pair<const char*, const char*> cases[] = {
        {"mkfifo -m 666 ", "it is a named pipe, not a regular file of this user"},
        {"echo 1 >", "it belongs to user 65534, not to this user"},
    };
    for (const auto& [plant, reason] : cases) {
        SCOPED_TRACE(plant);
        ASSERT_TRUE(testsupport::run_as_nobody(plant + lock));
        const std::string said = "hotclip: cannot use the lock file \"" + lock + "\": " + reason;
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--stop"}, {"--status"}, {}}) {
            const hotclip_test::CommandResult result = run.start(in_shared, args);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, said + "\n");
        }
        fs::remove(lock);
    }
}

// A datagram socket where syslog(3) sends its lines, and the built hotclip run in a mount
// namespace of its own in which /dev/log leads to it (root only; the machine's /dev stays as
// it is).
class SystemLog {
  public:
    explicit SystemLog(const fs::path& folder) : path_(folder / "log.sock") {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
        bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~SystemLog() { ::close(fd_); }
    SystemLog(const SystemLog&) = delete;
    SystemLog& operator=(const SystemLog&) = delete;

    static bool usable() {
        return ::geteuid() == 0 &&
               std::system("unshare --mount --propagation private true 2>/dev/null") == 0;
    }
    bool bound() const { return bound_; }

    // The shell command that runs `command` where /dev is a fresh folder with only null and log.
    std::string wrap(const std::string& command) const {
        const std::string keep = (path_.parent_path() / "dev").string();
        return "unshare --mount --propagation private sh -c 'mkdir -p " + keep +
               " && mount --bind /dev " + keep + " && mount -t tmpfs -o mode=755 none /dev" +
               " && touch /dev/null && mount --bind " + keep + "/null /dev/null && ln -s " +
               path_.string() + " /dev/log && umount -l " + keep + " && exec " + command + "'";
    }

    // The next line logged, waiting up to `limit`; empty when none came.
    std::string next_line(std::chrono::milliseconds limit = 30s) {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(limit.count())) != 1) return {};
        char text[2048];
        const ssize_t got = ::recv(fd_, text, sizeof text, 0);
        return got > 0 ? std::string(text, static_cast<std::size_t>(got)) : std::string();
    }

  private:
    fs::path path_;
    int fd_ = -1;
    bool bound_ = false;
};

TEST(HotClipServers, StopWaitsForACopyThatCannotEndYetAndSaysWhy) {
    x11_test::Xvfb x_server;
    struct Case {
        const char* what;
        std::vector<std::string> settings;
        std::function<void(pid_t resident, int signal)> send;  // SIGSTOP, then SIGCONT
    };
    std::vector<Case> cases{
        {"the copy stopped", {}, [](pid_t resident, int signal) { ::kill(resident, signal); }},
    };
    if (!x_server.display().empty() && !testsupport::kernel_keyboards_readable()) {
        // Its key source closes the display on the way out, and waits for the server's answer.
        cases.push_back({"its X server stopped",
                         {"PCSIM_SHIFT=auto", "DISPLAY=" + x_server.display()},
                         [&](pid_t, int signal) { ::kill(x_server.pid(), signal); }});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HotClipRun run;
        ASSERT_EQ(run.start(c.settings).status, 0);
        const pid_t resident = run.resident_pid();
        ASSERT_GT(resident, 0);
        c.send(resident, SIGSTOP);
        auto stop = std::async(std::launch::async, [&] { return run.start({}, {"--stop"}); });
        const bool said = eventually(
            [&] {
                return slurp(run.file("stderr.txt")).find("still running") != std::string::npos;
            },
            30s);
        EXPECT_TRUE(said);
        EXPECT_EQ(stop.wait_for(0s), std::future_status::timeout);  // still waiting
        EXPECT_TRUE(hotclip_test::process_alive(resident));
        c.send(resident, SIGCONT);
        const hotclip_test::CommandResult stopped = stop.get();
        EXPECT_EQ(stopped.status, 0) << stopped.err;
        EXPECT_EQ(stopped.err, "hotclip: process " + std::to_string(resident) +
                                   " is still running; sent SIGTERM; it ends when the sound "
                                   "server or X server it waits for answers (Ctrl-C stops "
                                   "waiting, not the process)\nhotclip: process " +
                                   std::to_string(resident) + " ended\n");
        EXPECT_FALSE(hotclip_test::process_alive(resident));
        EXPECT_FALSE(fs::exists(run.lock_path()));
    }
}

TEST(HotClipServers, TheResidentCopyLogsItsStartItsEndAndWhy) {
    if (!SystemLog::usable()) GTEST_SKIP() << "needs root and unshare for a private /dev/log";
    testsupport::TempDir folder;
    SystemLog log(folder.root());
    ASSERT_TRUE(log.bound());
    x11_test::Xvfb x_server;
    struct Case {
        const char* what;
        std::string settings;  // before the program in the command
        std::function<void(pid_t)> end;
        std::string reason;
    };
    std::vector<Case> cases{
        {"stopped", "PCSIM_SHIFT=file:/dev/null",
         [&](pid_t) {
             const std::string stop =
                 "env XDG_RUNTIME_DIR=" + folder.root().string() + " " + HOTCLIP_PATH + " --stop";
             EXPECT_EQ(std::system(stop.c_str()), 0);
         },
         "SIGTERM from process "},
        {"hung up", "PCSIM_SHIFT=file:/dev/null", [](pid_t pid) { ::kill(pid, SIGHUP); },
         "SIGHUP from process "},
    };
    // Without /dev/input in its /dev, the key map comes from the X server.
    if (!x_server.display().empty()) {
        cases.push_back({"the X server went away", "DISPLAY=" + x_server.display(),
                         [&](pid_t) { x_server.end(); },
                         "the X display went away (its connection was closed)"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string command = "env -u TMPDIR XDG_RUNTIME_DIR=" + folder.root().string() +
                                    " PCSIM_SPEAKER=null " + c.settings + " " + HOTCLIP_PATH;
        ASSERT_EQ(std::system(log.wrap(command).c_str()), 0);
        const std::string started = log.next_line();
        const auto at = started.find("hotclip[");
        ASSERT_NE(at, std::string::npos) << started;
        const pid_t pid = std::stoi(started.substr(at + 8));
        EXPECT_NE(started.find("]: resident as process " + std::to_string(pid) + " (lock file "),
                  std::string::npos)
            << started;
        EXPECT_TRUE(started.starts_with("<14>")) << started;  // LOG_USER, LOG_INFO
        c.end(pid);
        const std::string ended = log.next_line();
        EXPECT_TRUE(ended.starts_with("<13>")) << ended;  // LOG_USER, LOG_NOTICE
        EXPECT_NE(ended.find("hotclip[" + std::to_string(pid) + "]: ended: " + c.reason),
                  std::string::npos)
            << ended;
        EXPECT_TRUE(eventually([&] { return !hotclip_test::process_alive(pid); }, 30s));
    }
}

}  // namespace
