// The WAV sink: a 16-bit mono 48 kHz file exactly as long as the model time rendered into it,
// valid on disk after every write, and a clear failure where it cannot be written.
#include "host/sound/wav_sink.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "host/sound/speaker_renderer.h"
#include "tests/sound/host_test_support.h"

namespace {

struct WavContents {
    SF_INFO info{};
    std::vector<std::int16_t> samples;
};

WavContents read_wav(const std::string& path) {
    WavContents contents;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &contents.info);
    if (file == nullptr) {
        ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
        return contents;
    }
    contents.samples.resize(static_cast<std::size_t>(contents.info.frames));
    sf_read_short(file, contents.samples.data(), contents.info.frames);
    sf_close(file);
    return contents;
}

// Renders the speaker line toggling every 100 ticks for `until` clocks, in the clock
// thread's batches of half a millisecond, into the sink.
std::vector<std::int16_t> render_into(host::AudioSink& sink, pcsim::Clocks until) {
    host::SpeakerRenderer renderer;
    std::vector<std::int16_t> all;
    std::vector<std::int16_t> batch;
    bool high = false;
    for (pcsim::Clocks t = 7'200; t < until; t += 7'200) renderer.speaker_changed(t, high = !high);
    for (pcsim::Clocks t = 0; t < until;) {
        t = std::min<pcsim::Clocks>(until, t + 596);
        batch.clear();
        renderer.render_until(t, batch);
        EXPECT_TRUE(sink.write(batch));
        all.insert(all.end(), batch.begin(), batch.end());
    }
    return all;
}

TEST(WavSink, FileIsSixteenBitMono48kHzAsLongAsTheModelTime) {
    host_test::TempDir dir;
    const std::string path = dir.path("speaker.wav");
    const pcsim::Clocks until = 3 * pcsim::timer_input_hz + 1'234;  // 3.001 s
    std::vector<std::int16_t> written;
    {
        std::string error;
        auto sink = host::WavSink::create(path, error);
        ASSERT_NE(sink, nullptr) << error;
        EXPECT_FALSE(sink->paces());
        written = render_into(*sink, until);
        EXPECT_EQ(sink->error(), "");
    }
    const WavContents wav = read_wav(path);
    EXPECT_EQ(wav.info.samplerate, 48'000);
    EXPECT_EQ(wav.info.channels, 1);
    EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(static_cast<std::uint64_t>(wav.info.frames), host::samples_before(until));
    EXPECT_EQ(wav.samples, written);

    // The plain RIFF header, as any player reads it.
    std::ifstream raw(path, std::ios::binary);
    char header[44] = {};
    raw.read(header, sizeof header);
    EXPECT_EQ(std::string(header, 4), "RIFF");
    EXPECT_EQ(std::string(header + 8, 8), "WAVEfmt ");
}

TEST(WavSink, FileIsValidBeforeTheSinkCloses) {
    // A program that ends without unwinding still leaves the sound written so far.
    host_test::TempDir dir;
    const std::string path = dir.path("open.wav");
    std::string error;
    auto sink = host::WavSink::create(path, error);
    ASSERT_NE(sink, nullptr) << error;
    const std::vector<std::int16_t> written = render_into(*sink, pcsim::timer_input_hz / 2);
    const WavContents wav = read_wav(path);
    EXPECT_EQ(wav.info.frames, static_cast<sf_count_t>(written.size()));
    EXPECT_EQ(wav.samples, written);
}

TEST(WavSink, UnwritablePlacesAreErrors) {
    host_test::TempDir dir;
    const std::string paths[] = {dir.path("no/such/folder/x.wav"), dir.path("")};
    for (const std::string& path : paths) {
        std::string error;
        EXPECT_EQ(host::WavSink::create(path, error), nullptr) << path;
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST(WavSink, AFullDiskIsReportedOnWrite) {
    // /dev/full takes the header and then refuses every write with "no space".
    std::ifstream probe("/dev/full");
    if (!probe) GTEST_SKIP() << "no /dev/full";
    std::string error;
    auto sink = host::WavSink::create("/dev/full", error);
    if (sink == nullptr) {
        EXPECT_NE(error.find("/dev/full"), std::string::npos);
        return;
    }
    const std::vector<std::int16_t> pcm(48'000, 100);
    EXPECT_FALSE(sink->write(pcm));
    EXPECT_NE(sink->error().find("/dev/full"), std::string::npos) << sink->error();
    EXPECT_FALSE(sink->write(pcm));
}

}  // namespace
