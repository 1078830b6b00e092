// The built hotclip as a user runs it: it returns at once and silently, a resident process of
// its own session plays the clip on each counted press of the left Shift key (here a file), a
// second start adds nothing, signals end it cleanly, and start-up failures come back to the
// command with their message and status 1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "tests/hotclip/hotclip_process.h"

namespace {

namespace fs = std::filesystem;
using hotclip_test::HotClipRun;

// 5,697 bytes of eight one-bit samples make 45,576 samples, played at 16,571.97 a second.
constexpr double clip_s = 5'697 * 8 / 16'571.97;  // 2.75 s

void wait_s(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Blocks for the whole hold and leaves the key up, so the next call makes a fresh press. Callers
// subtract hold_s from the pause that follows.
void press(HotClipRun& run, double hold_s) {
    run.set_shift(true);
    wait_s(hold_s);
    run.set_shift(false);
}

// A link that cannot be read gives an empty string instead of an exception, so the caller's
// comparison fails with a message.
std::string link_target(pid_t pid, int fd) {
    std::error_code failure;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), failure)
        .string();
}

TEST(HotClipProgram, ReturnsAtOnceSilentlyAndLeavesADetachedResidentProcess) {
    HotClipRun run;
    const auto result = run.start();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    const pid_t pid = run.resident_pid();
    // The checks below need a real id: getsid(0), for example, would answer for the test process
    // itself.
    ASSERT_GT(pid, 0) << "no process id in " << run.lock_path();
    EXPECT_TRUE(hotclip_test::process_alive(pid));
    EXPECT_EQ(::getsid(pid), pid) << "the resident process leads a session of its own";
    // A resident process that kept the caller's streams would hold a pipe open, and whoever reads
    // the command's output to its end would wait for as long as it lived.
    for (int fd = 0; fd <= 2; ++fd) EXPECT_EQ(link_target(pid, fd), "/dev/null") << "fd " << fd;
    EXPECT_TRUE(run.end_resident(SIGTERM));
}

// A script's `$(hotclip 2>&1)` or a launcher that reads the output to its end returns once the
// command has: the resident process holds none of the caller's descriptors, even while its
// first device, opened at start-up to see that there is one, is being closed as it detaches.
TEST(HotClipProgram, ACallerThatReadsTheOutputToItsEndIsNotHeld) {
    struct Path {
        const char* name;
        std::vector<std::string> settings;
    };
    const Path paths[] = {
        {"WAV file", {}},
        {"SDL's disk driver",
         {"PCSIM_SPEAKER=auto", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=/dev/null"}},
    };
    for (const Path& path : paths) {
        for (int attempt = 0; attempt < 4; ++attempt) {
            HotClipRun run;
            const auto result = run.start_reading_output(path.settings, 5'000);
            EXPECT_EQ(result.status, 0) << path.name << ", attempt " << attempt;
            EXPECT_EQ(result.out, "") << path.name;
            EXPECT_GT(run.resident_pid(), 0) << path.name;
            EXPECT_TRUE(run.end_resident(SIGTERM)) << path.name;
        }
    }
}

TEST(HotClipProgram, SigtermAndSighupEndItCleanly) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        // A new run for each signal, with its own folder, lock file and sound file, so the second
        // round sees nothing of the first.
        HotClipRun run;
        ASSERT_EQ(run.start().status, 0);
        wait_s(0.5);
        ASSERT_TRUE(run.end_resident(signal)) << strsignal(signal);
        // A process killed outright could not remove its lock file, so a missing file shows that
        // the signal was handled.
        EXPECT_FALSE(fs::exists(run.lock_path())) << strsignal(signal);
        // The sink was closed: the header matches the sound written.
        EXPECT_GT(hotclip_test::wav_frames(run.file("speaker.wav")), 0) << strsignal(signal);
    }
}

TEST(HotClipProgram, PlaysOneClipPerCountedPressAtItsTime) {
    // Each press is held for many system ticks, so that a loaded machine still sees it.
    constexpr double hold_s = 0.6;
    // Times from the first press: the second press comes at 0.6 + 0.8 = 1.4 s, inside the 2.75 s
    // clip, and the third at 1.4 + 0.6 + 2.75 + 0.5 = 5.25 s, about 2.5 s after the clip's end.
    constexpr double first_press_s = 0.5;
    constexpr double during_clip_s = hold_s + 0.8;
    constexpr double after_clip_s = during_clip_s + hold_s + clip_s + 0.5;
    HotClipRun run;
    ASSERT_EQ(run.start().status, 0);
    wait_s(first_press_s);
    press(run, hold_s);  // plays
    // press() has already used up hold_s of the interval, so only the rest is waited for.
    wait_s(during_clip_s - hold_s);
    press(run, hold_s);  // during the clip: ignored and forgotten
    wait_s(after_clip_s - during_clip_s - hold_s);
    press(run, 1.5);  // after the clip's end: plays again, once however long it is held
    wait_s(clip_s + 1.0);
    ASSERT_TRUE(run.end_resident(SIGTERM));

    // The default join gap of one second bridges short pauses within a clip, while the roughly 2.5
    // s of silence between the two playbacks keeps them apart.
    const auto bursts = hotclip_test::sound_bursts(run.file("speaker.wav"));
    ASSERT_EQ(bursts.size(), 2u);
    // A clip restarted or prolonged by the press in its middle would exceed this length.
    for (const auto& burst : bursts) EXPECT_LE(burst.end_s - burst.start_s, clip_s + 0.05);
    // The sound's time starts a moment before the command returns.
    EXPECT_GT(bursts[0].start_s, first_press_s - 0.1);
    EXPECT_LT(bursts[0].start_s, first_press_s + 1.0);
    // The distance between the starts follows the presses, not the clip's length. The wide
    // tolerance leaves room for sleeps that overrun on a busy machine.
    EXPECT_NEAR(bursts[1].start_s - bursts[0].start_s, after_clip_s, 0.7);
}

TEST(HotClipProgram, ASecondStartEndsAtOnceAndPlaysNothingExtra) {
    HotClipRun run;
    ASSERT_EQ(run.start().status, 0);
    const pid_t first = run.resident_pid();
    // Another sound file name, so that a second copy opening its speaker would show as a new file.
    const auto second = run.start({}, {}, "second.wav");
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(run.resident_pid(), first);
    EXPECT_FALSE(fs::exists(run.file("second.wav")));
    wait_s(0.3);
    press(run, 0.6);
    wait_s(clip_s + 0.5);
    ASSERT_TRUE(run.end_resident(SIGTERM));
    // One press after both starts must give one burst in the first copy's file.
    EXPECT_EQ(hotclip_test::sound_bursts(run.file("speaker.wav")).size(), 1u);
}

TEST(HotClipProgram, AStaleLockFileOfAnEndedCopyDoesNotStopIt) {
    HotClipRun run;
    {
        // The inner block closes the stream, so the old id is on disk before hotclip looks for it.
        std::ofstream stale(run.lock_path());
        stale << "999999\n";
    }
    ASSERT_EQ(run.start().status, 0);
    EXPECT_NE(run.resident_pid(), 999999);
    EXPECT_TRUE(run.end_resident(SIGTERM));
}

TEST(HotClipProgram, WithoutARuntimeFolderTheLockFileIsInTheTemporaryFolder) {
    HotClipRun run;
    const fs::path temporary = run.file("tmp");
    fs::create_directory(temporary);
    // start() puts TMPDIR among the names to unset, but env applies assignments after its -u
    // options, so the value given here holds.
    ASSERT_EQ(run.start({"-XDG_RUNTIME_DIR", "TMPDIR=" + temporary.string()}).status, 0);
    const fs::path lock = temporary / ("hotclip-" + std::to_string(::getuid()) + ".pid");
    ASSERT_TRUE(fs::exists(lock));
    fs::copy_file(lock, run.lock_path());  // lets the run find and end the process
    EXPECT_TRUE(run.end_resident(SIGTERM));
    // The path checked is the one hotclip made itself, not the copy placed for resident_pid().
    EXPECT_FALSE(fs::exists(lock));
}

TEST(HotClipProgram, StartUpFailuresComeBackWithTheirMessageAndStatusOne) {
    struct Case {
        std::vector<std::string> settings;
        const char* message;
    };
    // These settings replace the defaults of start(), so PCSIM_SHIFT=keyboard stands in for the
    // shift file. The value 8086 is a valid processor setting that the driver then refuses, while
    // 386 is refused as a setting. The last case also names an SDL driver that does not exist, so
    // it fails even on a machine with sound.
    const Case cases[] = {
        {{"PCSIM_SHIFT=keyboard"}, "PCSIM_SHIFT: unknown left Shift setting \"keyboard\""},
        {{"PCSIM_SHIFT=file:"}, "PCSIM_SHIFT: the setting \"file:\" needs a file name"},
        {{"PCSIM_SHIFT=file:/nonexistent/shift"},
         "PCSIM_SHIFT: cannot read \"/nonexistent/shift\""},
        {{"PCSIM_SHIFT=evdev:"}, "PCSIM_SHIFT: the setting \"evdev:\" needs a device path"},
        {{"PCSIM_SHIFT=evdev:/nonexistent/event0"},
         "PCSIM_SHIFT: cannot read \"/nonexistent/event0\""},
        {{"PCSIM_SHIFT=evdev:/dev/null"}, "PCSIM_SHIFT: \"/dev/null\" is not an input device"},
        {{"PCSIM_CPU=8086"}, "hotclip: the playback driver needs an 80286 or later processor"},
        {{"PCSIM_CPU=386"}, "PCSIM_CPU must be 286 or 8086"},
        {{"PCSIM_FREE_KB=4"}, "not enough free conventional memory"},
        {{"PCSIM_SPEAKER=loud"}, "PCSIM_SPEAKER: unknown speaker setting"},
        {{"PCSIM_SPEAKER=auto", "SDL_AUDIODRIVER=kestrune-no-such-driver"},
         "PCSIM_SPEAKER: no sound device"},
    };
    for (const Case& c : cases) {
        HotClipRun run;
        const auto result = run.start(c.settings);
        // The first setting labels the case in every message, so each case needs at least one,
        // with the telling one in front.
        EXPECT_EQ(result.status, 1) << c.settings[0];
        EXPECT_EQ(result.out, "") << c.settings[0];
        EXPECT_NE(result.err.find(c.message), std::string::npos)
            << c.settings[0] << ": " << result.err;
        // Nothing stayed behind: the background process ended before the command did.
        EXPECT_FALSE(fs::exists(run.lock_path())) << c.settings[0];
    }
}

TEST(HotClipProgram, WithNoReadableKeyboardOrDisplayAutoSaysHowToGetAccess) {
    // With readable input devices the automatic choice could succeed, and there would be no
    // failure to test. DISPLAY needs no check, as start() unsets it.
    if (::access("/dev/input", R_OK) == 0) GTEST_SKIP() << "this machine has /dev/input";
    HotClipRun run;
    const auto result = run.start({"PCSIM_SHIFT=auto"});
    EXPECT_EQ(result.status, 1);
    // The input group is advised only where there are keyboards that were refused.
    const bool devices_exist = ::access("/dev/input", F_OK) == 0;
    // Compares two truth values: the advice has to be there when /dev/input exists and has to be
    // absent when it does not.
    EXPECT_EQ(result.err.find("input group") != std::string::npos, devices_exist) << result.err;
    if (!devices_exist) {
        EXPECT_NE(result.err.find("PCSIM_SHIFT=file:PATH"), std::string::npos) << result.err;
    }
}

TEST(HotClipProgram, StatusAndStopFindTheResidentCopyWithOrWithoutTheRuntimeFolder) {
    for (const bool runtime_folder : {true, false}) {
        SCOPED_TRACE(runtime_folder ? "XDG_RUNTIME_DIR" : "TMPDIR");
        HotClipRun run;
        // An empty list keeps the runtime folder that start() assigns. The other list drops it and
        // points TMPDIR at the run's own root, so the lock file still lands in a folder private to
        // this test.
        const std::vector<std::string> place =
            runtime_folder
                ? std::vector<std::string>{}
                : std::vector<std::string>{"-XDG_RUNTIME_DIR", "TMPDIR=" + run.file("").string()};
        const fs::path lock = runtime_folder
                                  ? run.lock_path()
                                  : run.file("hotclip-" + std::to_string(::getuid()) + ".pid");
        // With nothing resident, --status answers on standard output and tells the result by
        // status 1.
        const auto before = run.start(place, {"--status"});
        EXPECT_EQ(before.status, 1);
        EXPECT_NE(before.out.find("not resident"), std::string::npos) << before.out;

        ASSERT_EQ(run.start(place).status, 0);
        const auto status = run.start(place, {"--status"});
        EXPECT_EQ(status.status, 0) << status.err;
        const auto at = status.out.find("resident as process ");
        ASSERT_NE(at, std::string::npos) << status.out;
        // The searched text is 20 characters long, so the number begins at once after it, and stoi
        // stops at the first character that is no digit. The id comes from this answer because
        // resident_pid() reads just the runtime-folder lock file and would give 0 in the TMPDIR
        // round.
        const pid_t pid = std::stoi(status.out.substr(at + 20));
        EXPECT_TRUE(hotclip_test::process_alive(pid));
        EXPECT_NE(status.out.find(lock.string()), std::string::npos) << status.out;

        const auto stopped = run.start(place, {"--stop"});
        EXPECT_EQ(stopped.status, 0) << stopped.err;
        EXPECT_EQ(stopped.out + stopped.err, "");
        // Checked as soon as --stop returns, so the command must not come back before the lock
        // file is gone.
        EXPECT_FALSE(fs::exists(lock));
        const auto again = run.start(place, {"--stop"});
        EXPECT_EQ(again.status, 1);
        EXPECT_NE(again.err.find("no resident copy to stop"), std::string::npos) << again.err;
        // In the TMPDIR round the destructor of run finds no lock file where it looks, so a copy
        // that survived --stop has to be killed here.
        if (hotclip_test::process_alive(pid)) ::kill(pid, SIGKILL);
    }
}

TEST(HotClipProgram, HelpAndVersionAnswerWithoutStartingAndPlainWordsAreIgnored) {
    HotClipRun run;
    const auto help = run.start({}, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: hotclip"), std::string::npos);
    EXPECT_NE(help.out.find("hotclip --stop"), std::string::npos);
    const auto version = run.start({}, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.out.find("hotclip (Kestrune kit)"), std::string::npos);
    const auto devices = run.start({"SDL_AUDIODRIVER=dummy"}, {"--list-devices"});
    EXPECT_EQ(devices.status, 0) << devices.err;
    EXPECT_EQ(devices.out.rfind("Sound outputs (PCSIM_SPEAKER=device:NAME):\n", 0), 0u)
        << devices.out;
    EXPECT_EQ(run.resident_pid(), 0);

    // Anything that looks like an option and is not one alone: the usage, and nothing starts.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--stpo"}, {"-s"}, {"-"}, {"--help", "anything"}, {"stop", "--stop"}}) {
        const auto refused = run.start({}, args);
        EXPECT_EQ(refused.status, 1) << args[0];
        EXPECT_EQ(refused.out, "") << args[0];
        EXPECT_NE(refused.err.find("hotclip: unknown option \"" +
                                   (args[0].starts_with('-') ? args[0] : args[1]) + "\""),
                  std::string::npos)
            << refused.err;
        EXPECT_NE(refused.err.find("Usage: hotclip"), std::string::npos) << refused.err;
        EXPECT_EQ(run.resident_pid(), 0) << args[0];
    }

    const auto ignored = run.start({}, {"stop", "anything"});
    EXPECT_EQ(ignored.status, 0);
    EXPECT_EQ(ignored.out, "");
    EXPECT_GT(run.resident_pid(), 0);
    EXPECT_TRUE(run.end_resident(SIGTERM));
}

}  // namespace
