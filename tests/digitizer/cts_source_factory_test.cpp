// Choosing a digitizer: each kind of setting, every invalid one, and the capture device,
// asked without a word on standard error.
#include <gtest/gtest.h>

#include "host/digitizer/cts_sources.h"
#include "tests/sound/host_test_support.h"
#include "tests/sound/opened_or_null.h"

namespace {

using host_test::ScopedEnv;
using host_test::StderrCapture;

TEST(CtsSourceFactory, NoneIsAlwaysClear) {
    std::string error;
    auto source = testsupport::opened_or_null(host::open_cts_source("none"), error);
    ASSERT_NE(source, nullptr) << error;
    EXPECT_FALSE(source->needs_per_tick_pacing());
    // Steps model time by 72 clocks from 0 to 99,936, which makes 1,389 reads; ASSERT stops at the
    // first wrong one instead of reporting each.
    for (pcsim::Clocks t = 0; t < 100'000; t += 72) ASSERT_FALSE(source->cts_at(t));
}

TEST(CtsSourceFactory, InvalidSettingsAreErrors) {
    struct Case {
        std::string setting;
        std::string said;  // a part of the error text
    };
    // Several cases sit just beside a valid setting: "NONE" shows that case matters, "microphone"
    // that beginning with "mic" is not enough, and "wav:,plain" that an option is not taken for
    // the file name. "/dev/null" can be opened, so it gets past the opening and fails on the modem
    // lines instead.
    const Case cases[] = {
        {"", "unknown digitizer setting \"\""},
        {"NONE",
         "unknown digitizer setting \"NONE\" (expected none, mic, mic:NAME, wav:PATH, either with "
         ",plain or ,gate=DB, or a serial device such as /dev/ttyUSB0)"},
        {"none,plain", "unknown digitizer setting \"none,plain\""},
        {"mic,loud", "unknown digitizer setting \"mic,loud\""},
        {"mic,gate=loud", "the digitizer option \"gate=loud\" needs a level in decibels"},
        {"wav:speech.wav,gate=+6", "the digitizer option \"gate=+6\" needs a level"},
        // An option's own text is quoted, so that no escape sequence or line break of it
        // reaches the terminal.
        {"mic,gate=\x1b[2J\n-4", "the digitizer option \"gate=\\x1B[2J\\n-4\" needs a level"},
        {"wav:,plain", "needs a file name"},
        {"ttyS0", "unknown digitizer setting \"ttyS0\""},
        {"microphone", "unknown digitizer setting \"microphone\""},
        {"wav:", "needs a file name"},
        {"mic:", "the digitizer setting \"mic:\" needs a device name after the colon"},
        {"mic:,plain", "needs a device name"},
        {"/dev/kit_no_such_port",
         "cannot open the serial port \"/dev/kit_no_such_port\": No such file"},
        {"/dev/null", "cannot read the modem lines of \"/dev/null\""},
    };
    for (const Case& c : cases) {
        std::string error;
        // Made anew for each case, so that stray output is charged to the setting that caused it.
        StderrCapture stderr_text;
        EXPECT_EQ(testsupport::opened_or_null(host::open_cts_source(c.setting), error), nullptr)
            << c.setting;
        EXPECT_NE(error.find(c.said), std::string::npos) << c.setting << " gave: " << error;
        // One case has a real line break in its setting, so this holds only if the error shows it
        // escaped, as a backslash and an n.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(stderr_text.text(), "") << c.setting;
    }
}

TEST(CtsSourceFactory, TheAudioFileOfASettingLeavesTheOptionsOut) {
    // Options are taken off the end only: in "wav:a,b.wav,gate=-40,plain" the last two parts go
    // and the comma inside "a,b.wav" stays. Settings that name no sound file give an empty string.
    const std::pair<std::string, std::string> cases[] = {{"wav:speech.wav", "speech.wav"},
                                                         {"wav:speech.wav,plain", "speech.wav"},
                                                         {"wav:a,b.wav,gate=-40,plain", "a,b.wav"},
                                                         {"wav:", ""},
                                                         {"mic,plain", ""},
                                                         {"none", ""},
                                                         {"/dev/ttyS0", ""}};
    for (const auto& [setting, file] : cases) EXPECT_EQ(host::digitizer_audio_file(setting), file);
}

TEST(CtsSourceFactory, NoCaptureDeviceIsAQuietError) {
    // Two ways to have no device: a driver name SDL does not know, and a real driver pointed at a
    // card that does not exist.
    for (const char* driver : {"kit_no_such_driver", "alsa"}) {
        ScopedEnv sdl_driver("SDL_AUDIODRIVER", driver);
        ScopedEnv card("ALSA_CARD", "kit_no_such_card");
        StderrCapture stderr_text;
        const bool available = host::capture_device_available();
        std::string error;
        auto mic = testsupport::opened_or_null(host::open_cts_source("mic"), error);
        // Taken after both the query and the opening, so it covers what either of them wrote.
        const std::string text = stderr_text.text();
        // Skipping returns from the whole test, so a device found with the first driver leaves the
        // second untried.
        if (available) GTEST_SKIP() << "this machine's " << driver << " has a capture device";
        EXPECT_EQ(mic, nullptr) << driver;
        // `rfind` with position 0 can match only at the very start, which makes this a prefix
        // test. The reason that follows the prefix depends on the machine and is left open.
        EXPECT_EQ(error.rfind("cannot open the capture device for \"mic\": ", 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(text, "") << driver;
    }
}

TEST(CtsSourceFactory, ACaptureDeviceThatOpensIsAQuietMicrophone) {
    // SDL's dummy driver captures silence in real time, like a muted microphone.
    ScopedEnv sdl_driver("SDL_AUDIODRIVER", "dummy");
    StderrCapture stderr_text;
    EXPECT_TRUE(host::capture_device_available());
    std::string error;
    auto mic = testsupport::opened_or_null(host::open_cts_source("mic"), error);
    ASSERT_NE(mic, nullptr) << error;
    EXPECT_FALSE(mic->needs_per_tick_pacing());
    // The reads cover 10,000 clocks in steps of 72, and silence must leave the line clear at each
    // of them.
    for (pcsim::Clocks t = 0; t < 10'000; t += 72) ASSERT_FALSE(mic->cts_at(t));
    // Closes the device before the captured text is read, so that anything written while closing
    // is caught too.
    mic.reset();
    EXPECT_EQ(stderr_text.text(), "");
}

}  // namespace
