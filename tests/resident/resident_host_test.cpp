// The resident runner's host pieces: the lock file against a second copy, and the sound device
// held only while something plays.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "host/resident/lock_file.h"
#include "host/resident/on_demand_sound.h"
#include "host/sound/speaker_renderer.h"
#include "pcsim/machine.h"
#include "tests/support/as_nobody.h"
#include "tests/support/child_process.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using host::LockFile;

// Stands in for the process's environment, so a case sees only the variables it lists. The lambda
// keeps its own copy of the map, since the parameter is gone when the lookup runs. A missing name
// gives nullopt, while a name set to "" gives an empty string.
host::Environment environment_of(std::map<std::string, std::string> values) {
    return [values](std::string_view name) -> std::optional<std::string> {
        const auto found = values.find(std::string(name));
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
}

// The lock at `path`, taken; null, after a test failure saying why, when it was not.
std::unique_ptr<LockFile> take(const std::string& path) {
    auto lock = LockFile::acquire(path);
    EXPECT_TRUE(lock) << lock.error();
    if (!lock) return nullptr;
    EXPECT_TRUE(*lock) << "held elsewhere";
    return std::move(*lock);
}

// The lock at `path` taken, with `pid` written in it; null after a test failure when not.
std::unique_ptr<LockFile> take_as(const std::string& path, pid_t pid) {
    auto lock = take(path);
    if (!lock) return nullptr;
    const auto written = lock->write_pid(pid);
    EXPECT_TRUE(written) << written.error();
    return written ? std::move(lock) : nullptr;
}

// Who holds the lock at `path`; a test failure where the file cannot be used.
std::optional<pid_t> holder_of(const std::string& path) {
    const auto holder = LockFile::holder(path);
    EXPECT_TRUE(holder) << holder.error();
    return holder.value_or(std::nullopt);
}

// How a stop went, or its error, so that a comparison shows what came instead.
std::string outcome_of(const base::Expected<LockFile::StopOutcome>& stop) {
    if (!stop) return "failed: " + stop.error();
    return *stop == LockFile::StopOutcome::stopped ? "stopped" : "none resident";
}

TEST(LockFile, LivesInTheRuntimeFolderOrPerUserInTheTemporaryFolder) {
    const std::string uid = std::to_string(::getuid());
    EXPECT_EQ(LockFile::default_path("hotclip", environment_of({{"XDG_RUNTIME_DIR", "/run/u"}})),
              "/run/u/hotclip.pid");
    // An empty XDG_RUNTIME_DIR counts as unset. The fallback folder is shared between users, so
    // the name there carries the user id: for uid 1000, /tmp/hotclip-1000.pid.
    EXPECT_EQ(LockFile::default_path("hotclip", environment_of({{"XDG_RUNTIME_DIR", ""}})),
              "/tmp/hotclip-" + uid + ".pid");
    EXPECT_EQ(LockFile::default_path("hotclip", environment_of({{"TMPDIR", "/var/t"}})),
              "/var/t/hotclip-" + uid + ".pid");
}

TEST(LockFile, ASecondHolderIsTurnedAwayUntilTheFirstGoesAndTheFileWithIt) {
    testsupport::TempDir temp;
    const std::string path = temp.path("x.pid");
    std::unique_ptr<LockFile> first = take_as(path, 4242);
    ASSERT_TRUE(first);
    std::ifstream written(path);
    int pid = 0;
    written >> pid;
    EXPECT_EQ(pid, 4242);
    EXPECT_EQ((fs::status(path).permissions() & fs::perms::all),
              fs::perms::owner_read | fs::perms::owner_write);

    const auto second = LockFile::acquire(path);
    ASSERT_TRUE(second) << second.error();
    EXPECT_FALSE(*second) << "taken a second time";
    first.reset();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(take(path));
}

TEST(LockFile, ALinkOrFolderUnderItsNameOrAMissingFolderIsRefused) {
    testsupport::TempDir temp;
    const std::string target = temp.path("target");
    std::ofstream(target) << "mine";
    fs::create_symlink(target, temp.path("link.pid"));
    fs::create_directory(temp.path("folder.pid"));
    for (const std::string name : {"link.pid", "folder.pid", "missing/x.pid"}) {
        const auto lock = LockFile::acquire(temp.path(name));
        ASSERT_FALSE(lock) << name;
        EXPECT_NE(lock.error().find("cannot use the lock file"), std::string::npos) << lock.error();
    }
    std::ifstream kept(target);
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "mine");
}

TEST(LockFile, AHardOrSymbolicLinkIsRefusedWithWhatItIsAndTheFileKept) {
    testsupport::TempDir temp;
    const std::string target = temp.path("target");
    std::ofstream(target) << "mine\n";
    fs::create_hard_link(target, temp.path("hard.pid"));
    fs::create_symlink(target, temp.path("soft.pid"));
    const std::pair<const char*, const char*> cases[] = {
        {"hard.pid", "it has another hard link"},
        {"soft.pid", "it is a symbolic link"},
    };
    for (const auto& [name, reason] : cases) {
        const auto lock = LockFile::acquire(temp.path(name));
        ASSERT_FALSE(lock);
        EXPECT_EQ(lock.error(), "cannot use the lock file \"" + temp.path(name) + "\": " + reason);
        const auto holder = LockFile::holder(temp.path(name));
        ASSERT_FALSE(holder);
        EXPECT_NE(holder.error().find(reason), std::string::npos) << holder.error();
    }
    std::ifstream kept(target);
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "mine");
}

TEST(LockFile, TheHolderIsFoundOnlyWhileTheLockIsHeld) {
    testsupport::TempDir temp;
    const std::string path = temp.path("x.pid");
    EXPECT_EQ(holder_of(path), std::nullopt);  // no file
    std::ofstream(path) << "4242\n";           // left by a copy that was killed: nobody holds it
    EXPECT_EQ(holder_of(path), std::nullopt);
    fs::remove(path);
    const auto lock = take_as(path, 4242);
    ASSERT_TRUE(lock);
    EXPECT_EQ(holder_of(path), pid_t{4242});
}

// A file that cannot grow (a full disk, here a file size limit) takes only part of the id, and
// the write says so itself: no error number is set for it.
TEST(LockFile, AnIdWrittenOnlyInPartIsReportedAsSuch) {
    testsupport::TempDir temp;
    const std::string path = temp.path("x.pid");
    const auto lock = take(path);
    ASSERT_TRUE(lock);
    errno = EACCES;  // left by an earlier call, as errno always is
    base::Expected<void> written;
    {
        const testsupport::FileSizeLimit limit(2);
        written = lock->write_pid(4242);
    }
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "cannot use the lock file \"" + path +
                                   "\": wrote only 2 of 5 bytes of the process id");
}

// A child process that holds the lock at `path`, its own id written, until a signal ends it.
base::Expected<testsupport::ChildProcess> start_holder(const std::string& path,
                                                       bool ignores_sigterm) {
    auto child = testsupport::ChildProcess::fork_running([&] {
        if (ignores_sigterm) std::signal(SIGTERM, SIG_IGN);
        const auto lock = LockFile::acquire(path);
        if (!lock || !*lock || !(*lock)->write_pid(::getpid())) ::_exit(1);
        for (;;) ::pause();
    });
    if (!child) return child;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (LockFile::holder(path).value_or(std::nullopt) != child->pid() &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return child;
}

TEST(LockFile, StoppingTheHolderWaitsUntilItHasLetTheLockGo) {
    testsupport::TempDir temp;
    const std::string path = temp.path("x.pid");
    std::vector<pid_t> still_running;
    const auto note = [&](pid_t pid) { still_running.push_back(pid); };
    EXPECT_EQ(outcome_of(LockFile::stop_holder(path, std::chrono::seconds(5), note)),
              "none resident");

    auto holder = start_holder(path, false);
    ASSERT_TRUE(holder) << holder.error();
    ASSERT_EQ(outcome_of(LockFile::stop_holder(path, std::chrono::seconds(5), note)), "stopped");
    // Ended by the SIGTERM (its last moments, after the lock went, may still be running).
    const auto ended = holder->wait_for(std::chrono::seconds(10));
    ASSERT_TRUE(ended) << "the holder did not end";
    EXPECT_EQ(ended->signal(), SIGTERM);
    EXPECT_TRUE(still_running.empty());

    // One that does not end on SIGTERM in time is reported once, and waited on until it ends
    // (here by SIGKILL from the report).
    auto stubborn = start_holder(path, true);
    ASSERT_TRUE(stubborn) << stubborn.error();
    const auto kill_it = [&](pid_t pid) {
        note(pid);
        ::kill(pid, SIGKILL);
    };
    ASSERT_EQ(outcome_of(LockFile::stop_holder(path, std::chrono::milliseconds(200), kill_it)),
              "stopped");
    EXPECT_EQ(still_running, std::vector<pid_t>{stubborn->pid()});
    const auto killed = stubborn->wait_for(std::chrono::seconds(10));
    ASSERT_TRUE(killed) << "the stubborn holder did not end";
    EXPECT_EQ(killed->signal(), SIGKILL);
}

// As root, with another user (nobody) putting things at the lock file's name in a shared folder,
// as /tmp is where XDG_RUNTIME_DIR is unset.
TEST(LockFile, WhatAnotherUserPutsAtItsNameIsNamedAndNeverWaitedOn) {
    if (const auto why = testsupport::cannot_run_as_nobody()) GTEST_SKIP() << *why;
    testsupport::TempDir temp;
    const std::string shared = testsupport::make_shared_folder(temp.root(), "shared");
    const std::string path = shared + "/hotclip-0.pid";
    const std::pair<const char*, const char*> cases[] = {
        {"mkfifo -m 666 ", "it is a named pipe, not a regular file of this user"},
        {"touch ", "it belongs to user 65534, not to this user"},
    };
    for (const auto& [plant, reason] : cases) {
        SCOPED_TRACE(plant);
        ASSERT_TRUE(testsupport::run_as_nobody(std::string(plant) + path));
        const std::string expected = "cannot use the lock file \"" + path + "\": " + reason;
        const auto holder = LockFile::holder(path);
        ASSERT_FALSE(holder);
        EXPECT_EQ(holder.error(), expected);
        EXPECT_EQ(outcome_of(LockFile::stop_holder(path, std::chrono::seconds(1), [](pid_t) {})),
                  "failed: " + expected);
        const auto lock = LockFile::acquire(path);
        ASSERT_FALSE(lock);
        EXPECT_EQ(lock.error(), expected);
        fs::remove(path);
    }
}

// A pacing sink that counts the sinks alive, says it is owed sound until told otherwise and
// counts the clock's waits on it; `opened` counts the sinks made.
struct CountingSink final : host::AudioSink {
    explicit CountingSink(std::atomic<int>& alive) : alive_(alive) { ++alive_; }
    ~CountingSink() override { --alive_; }
    bool write(std::span<const std::int16_t>) override { return true; }
    bool paces() const override { return true; }
    bool wants_more() const override { return owed; }
    void wait_until_wanted() override { ++waits; }
    std::atomic<int>& alive_;
    bool owed = true;
    int waits = 0;
};

// Drives the output by hand on a manual clock, with no clock thread. The output is declared last
// because it refers to the members above it, and so is destroyed before them.
class OnDemandSound : public ::testing::Test {
  protected:
    // One batch in the order the output needs: model time moves first, then the sound is rendered
    // up to it, then flushed.
    void batch_of_ms(std::uint64_t ms) {
        machine.manual_clock().advance(pcsim::clocks_from_ms(ms));
        output.render_until(machine.now());
        output.flush();
    }
    // Programs timer 0 with the low byte of the divisor, then the high byte. 72 gives 1,193,182 /
    // 72, about 16,572 ticks a second, which the output takes as playing; 0 stands for 65,536,
    // about 18.2 ticks a second.
    void fast_clock(bool on) {
        machine.out8(pcsim::ports::timer_control, 0x34);
        machine.out8(pcsim::ports::timer0_data, on ? 72 : 0);
        machine.out8(pcsim::ports::timer0_data, 0);
    }

    pcsim::Machine machine;
    host::SpeakerRenderer renderer;
    // Sinks are let go on a thread of their own.
    std::atomic<int> alive{0};
    int opened = 0;
    // The start-up sink is handed over ready made, so `opened` counts only the sinks the output
    // asks for later.
    host::OnDemandSoundOutput output{machine, renderer, std::make_unique<CountingSink>(alive), [&] {
                                         ++opened;
                                         return std::make_unique<CountingSink>(alive);
                                     }};
};

TEST_F(OnDemandSound, HoldsTheDeviceOnlyWhilePlayingAndAMomentAfter) {
    EXPECT_FALSE(output.holds_device()) << "the device opened at start-up is let go at once";
    batch_of_ms(1'000);
    EXPECT_FALSE(output.holds_device());
    EXPECT_TRUE(output.paces()) << "the output keeps wall time itself meanwhile";
    EXPECT_FALSE(output.wants_more());
    EXPECT_EQ(opened, 0);

    fast_clock(true);
    batch_of_ms(10);
    EXPECT_TRUE(output.holds_device());
    EXPECT_EQ(opened, 1);
    fast_clock(false);
    batch_of_ms(100);
    EXPECT_TRUE(output.holds_device()) << "kept for a moment after the playing";
    // Now 400 ms of model time have passed since the fast rate ended, so the hold must run out
    // somewhere between 100 and 400 ms.
    batch_of_ms(300);
    EXPECT_FALSE(output.holds_device());
}

TEST_F(OnDemandSound, EachTimeOfPlayingStartsAFreshStream) {
    fast_clock(true);
    batch_of_ms(10);
    fast_clock(false);
    batch_of_ms(100);
    ASSERT_TRUE(output.holds_device());
    // The held stream's queue is a lead of silence ahead: the new sound must not wait behind it.
    fast_clock(true);
    batch_of_ms(10);
    EXPECT_TRUE(output.holds_device());
    // holds_device() would be true for the old stream as well; only the second opening shows that
    // it was replaced.
    EXPECT_EQ(opened, 2);
}

// The held device sets the clock's pace: without its answers the clock ran the model flat out
// and the queue dropped most of the clip.
TEST_F(OnDemandSound, TheHeldDeviceSetsThePace) {
    // Borrowed from the sink that `held` owns. It stays valid here because no later batch gives
    // `held` a reason to let the device go.
    CountingSink* device = nullptr;
    host::OnDemandSoundOutput held{machine, renderer, nullptr, [&] {
                                       auto sink = std::make_unique<CountingSink>(alive);
                                       device = sink.get();
                                       return sink;
                                   }};
    fast_clock(true);
    machine.manual_clock().advance(pcsim::clocks_from_ms(4));
    held.render_until(machine.now());
    held.flush();
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(held.wants_more());
    // The answer must follow the sink at each call and not be remembered from the opening.
    device->owed = false;
    EXPECT_FALSE(held.wants_more());
    held.wait_until_wanted();
    held.wait_until_wanted();
    EXPECT_EQ(device->waits, 2);
}

TEST_F(OnDemandSound, ADeviceThatCannotBeOpenedAgainDropsTheSoundAndIsTriedOnTheNextStart) {
    host::OnDemandSoundOutput failing{machine, renderer, nullptr, [&] {
                                          ++opened;
                                          return std::unique_ptr<host::AudioSink>();
                                      }};
    // The fixture's batch_of_ms feeds `output`, so the failing output needs batches of its own.
    const auto batches_of_ms = [&](int count, std::uint64_t ms) {
        for (int i = 0; i < count; ++i) {
            machine.manual_clock().advance(pcsim::clocks_from_ms(ms));
            failing.render_until(machine.now());
            failing.flush();
        }
    };
    fast_clock(true);
    // Ten batches of 4 ms at the fast rate: a retry at each batch would count ten openings instead
    // of one.
    batches_of_ms(10, 4);
    EXPECT_FALSE(failing.holds_device());
    EXPECT_EQ(opened, 1) << "one try for this start";
    fast_clock(false);
    // Three seconds at the slow rate end the first start, so that the next fast rate counts as a
    // new one.
    batches_of_ms(30, 100);
    fast_clock(true);
    batches_of_ms(10, 4);
    EXPECT_EQ(opened, 2) << "and one for the next";
}

}  // namespace
