// Choosing the sound sink: the valid settings, every invalid one, and the sound device,
// whose absence gives exactly one notice line and nothing else on standard error.
#include <gtest/gtest.h>

#include <vector>

#include "host/sound/audio_sink.h"
#include "tests/sound/host_test_support.h"
#include "tests/sound/opened_or_null.h"

namespace {

using host_test::ScopedEnv;
using host_test::StderrCapture;

TEST(AudioSinkFactory, NullAndWavAreSinksPacedByTheCaller) {
    host_test::TempDir dir;
    for (const std::string& setting : {std::string("null"), "wav:" + dir.path("out.wav")}) {
        std::string error;
        auto sink = testsupport::opened_or_null(host::open_audio_sink(setting, "clipplay"), error);
        ASSERT_NE(sink, nullptr) << setting << ": " << error;
        EXPECT_FALSE(sink->paces()) << setting;
        EXPECT_TRUE(sink->write(std::vector<std::int16_t>(480, 0))) << setting;
        EXPECT_EQ(error, "");
    }
}

TEST(AudioSinkFactory, InvalidSettingsAreErrors) {
    host_test::TempDir dir;
    struct Case {
        std::string setting;
        std::string said;  // a part of the error text
    };
    const Case cases[] = {
        {"", "unknown speaker setting \"\""},
        {"AUTO", "unknown speaker setting \"AUTO\" (expected auto, device:NAME, null or wav:PATH)"},
        {"device:", "the speaker setting \"device:\" needs a device name after the colon"},
        {"device", "unknown speaker setting \"device\""},
        {"none", "unknown speaker setting \"none\""},
        {"wav", "unknown speaker setting \"wav\""},
        {"file:x.wav", "unknown speaker setting \"file:x.wav\""},
        {"wav:", "needs a file name"},
        {"wav:" + dir.path("missing/x.wav"),
         "cannot create the WAV file \"" + dir.path("missing/x.wav")},
    };
    for (const Case& c : cases) {
        std::string error;
        StderrCapture stderr_text;
        EXPECT_EQ(testsupport::opened_or_null(host::open_audio_sink(c.setting, "clipplay"), error),
                  nullptr)
            << c.setting;
        EXPECT_NE(error.find(c.said), std::string::npos) << c.setting << " gave: " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(stderr_text.text(), "") << c.setting;
    }
}

// The notice when no device opens: the program's name, SDL's reason, then the fallback.
void expect_one_notice(const std::string& text, const std::string& program) {
    const std::string start = program + ": no sound device (";
    const std::string end = "); playing silently\n";
    EXPECT_EQ(text.rfind(start, 0), 0u) << text;
    ASSERT_GE(text.size(), start.size() + end.size()) << text;
    EXPECT_EQ(text.substr(text.size() - end.size()), end) << text;
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
}

TEST(AudioSinkFactory, NoSoundDriverGivesOneLineAndSilenceInRealTime) {
    ScopedEnv driver("SDL_AUDIODRIVER", "kit_no_such_driver");
    std::string error;
    StderrCapture stderr_text;
    auto sink = testsupport::opened_or_null(host::open_audio_sink("auto", "kestrune"), error);
    const std::string text = stderr_text.text();
    ASSERT_NE(sink, nullptr) << error;
    EXPECT_FALSE(sink->paces());
    expect_one_notice(text, "kestrune");
}

TEST(AudioSinkFactory, AlsaWithoutACardSaysOnlyTheOneLine) {
    // ALSA prints a page of complaints of its own when it finds no card.
    ScopedEnv driver("SDL_AUDIODRIVER", "alsa");
    ScopedEnv card("ALSA_CARD", "kit_no_such_card");
    std::string error;
    StderrCapture stderr_text;
    auto sink = testsupport::opened_or_null(host::open_audio_sink("auto", "clipplay"), error);
    const std::string text = stderr_text.text();
    ASSERT_NE(sink, nullptr) << error;
    if (sink->paces()) GTEST_SKIP() << "this machine's ALSA opened a device";
    expect_one_notice(text, "clipplay");
}

TEST(AudioSinkFactory, DefaultDriversOnThisMachine) {
    ScopedEnv driver("SDL_AUDIODRIVER", std::nullopt);
    std::string error;
    StderrCapture stderr_text;
    auto sink = testsupport::opened_or_null(host::open_audio_sink("auto", "clipplay"), error);
    const std::string text = stderr_text.text();
    ASSERT_NE(sink, nullptr) << error;
    if (sink->paces()) {
        EXPECT_EQ(text, "");
    } else {
        expect_one_notice(text, "clipplay");
    }
}

// A device the user named must open: its absence is an error that points to the list, not
// silence.
TEST(AudioSinkFactory, ANamedDeviceThatDoesNotOpenIsAnError) {
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    std::string error;
    StderrCapture stderr_text;
    EXPECT_EQ(testsupport::opened_or_null(
                  host::open_audio_sink("device:kit no such device", "clipplay"), error),
              nullptr);
    EXPECT_EQ(error.rfind("cannot open the sound device \"kit no such device\": ", 0), 0u) << error;
    EXPECT_NE(error.find("(clipplay --list-devices lists them)"), std::string::npos) << error;
    EXPECT_EQ(stderr_text.text(), "");
}

TEST(AudioSinkFactory, ADeviceThatOpensPacesTheWriter) {
    // SDL's dummy driver drains in real time like a sound card.
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    std::string error;
    StderrCapture stderr_text;
    auto sink = testsupport::opened_or_null(host::open_audio_sink("auto", "clipplay"), error);
    ASSERT_NE(sink, nullptr) << error;
    EXPECT_TRUE(sink->paces());
    // Less than the queue holds, so the write does not wait for the device.
    EXPECT_TRUE(sink->write(std::vector<std::int16_t>(960, 1'000)));
    sink.reset();
    EXPECT_EQ(stderr_text.text(), "");
}

}  // namespace
