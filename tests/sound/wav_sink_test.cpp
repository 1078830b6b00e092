// The WAV sink: a 16-bit mono 48 kHz file exactly as long as the model time rendered into it,
// valid on disk after every write, and a clear failure where it cannot be written.
#include "host/sound/wav_sink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include <cstring>
#include <fstream>
#include <vector>

#include "host/sound/speaker_renderer.h"
#include "tests/sound/host_test_support.h"
#include "tests/sound/opened_or_null.h"
#include "tests/support/file_size_limit.h"

namespace {

// Exercises the WAV sink on real files, pipes and a device, and checks the outcome from two sides:
// libsndfile decodes the file, and the raw header bytes are compared with the file's own size.
// Where the sound comes from the speaker renderer, the same samples are kept in memory and
// compared with what is read back. Failures are provoked with bad paths, /dev/full, a limit on
// file size and a pipe that nobody reads, and the error text is checked as well as the refusal.
struct WavContents {
    SF_INFO info{};
    std::vector<std::int16_t> samples;
};

// A file that cannot be opened adds a test failure but still returns, with no samples, so the
// caller's comparisons run on empty contents. sf_strerror takes nullptr here because a failed open
// leaves no handle to ask.
WavContents read_wav(const std::string& path) {
    WavContents contents;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &contents.info);
    if (file == nullptr) {
        ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
        return contents;
    }
    // sf_read_short counts items, not frames. The two agree because the files are mono.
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
    // All changes are reported before the first render, so none can arrive late. The line starts
    // low, so the change at 7,200 is a rise and each later one flips it.
    for (pcsim::Clocks t = 7'200; t < until; t += 7'200) renderer.speaker_changed(t, high = !high);
    for (pcsim::Clocks t = 0; t < until;) {
        // 596 clocks are 0.4995 ms, or 23 to 24 samples. The min cuts the last batch short so that
        // rendering ends exactly at `until`.
        t = std::min<pcsim::Clocks>(until, t + 596);
        // render_until appends, so without this the earlier samples would be written again.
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
    // The odd 1,234 clocks test the rounding: they are worth 49.64 samples, so the file must hold
    // 144,000 + 49 frames.
    const pcsim::Clocks until = 3 * pcsim::timer_input_hz + 1'234;  // 3.001 s
    std::vector<std::int16_t> written;
    {
        // The sink lives only in this block, so the file is read back after its destructor has
        // run.
        std::string error;
        auto sink = testsupport::opened_or_null(host::WavSink::create(path), error);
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
    // Bytes 4 to 7 hold the RIFF size and are passed over here.
    EXPECT_EQ(std::string(header + 8, 8), "WAVEfmt ");
}

TEST(WavSink, FileIsValidBeforeTheSinkCloses) {
    // A program that ends without unwinding still leaves the sound written so far.
    host_test::TempDir dir;
    const std::string path = dir.path("open.wav");
    std::string error;
    auto sink = testsupport::opened_or_null(host::WavSink::create(path), error);
    ASSERT_NE(sink, nullptr) << error;
    const std::vector<std::int16_t> written = render_into(*sink, pcsim::timer_input_hz / 2);
    // The sink is still open, so this reads what write() itself left on disk, with no help from a
    // destructor.
    const WavContents wav = read_wav(path);
    EXPECT_EQ(wav.info.frames, static_cast<sf_count_t>(written.size()));
    EXPECT_EQ(wav.samples, written);
}

TEST(WavSink, UnwritablePlacesAreErrors) {
    host_test::TempDir dir;
    const std::string paths[] = {dir.path("no/such/folder/x.wav"), dir.path("")};
    for (const std::string& path : paths) {
        std::string error;
        EXPECT_EQ(testsupport::opened_or_null(host::WavSink::create(path), error), nullptr) << path;
        // The message has to name the path, and to stay on one line.
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST(WavSink, AFullDiskIsReportedOnWrite) {
    // /dev/full takes the header and then refuses every write with "no space".
    std::ifstream probe("/dev/full");
    if (!probe) GTEST_SKIP() << "no /dev/full";
    std::string error;
    auto sink = testsupport::opened_or_null(host::WavSink::create("/dev/full"), error);
    // Creation may already be refused. Then only the message is checked, as there is no sink to
    // write to.
    if (sink == nullptr) {
        EXPECT_NE(error.find("/dev/full"), std::string::npos);
        return;
    }
    const std::vector<std::int16_t> pcm(48'000, 100);
    EXPECT_FALSE(sink->write(pcm));
    EXPECT_NE(sink->error().find("/dev/full"), std::string::npos) << sink->error();
    // A failed sink stays failed: a second write must not report success.
    EXPECT_FALSE(sink->write(pcm));
}

using testsupport::FileSizeLimit;

std::uint32_t le32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // The step through unsigned char matters where char is signed: a byte such as D0h would
        // otherwise spread ones over the higher bits. D0h 07h 00h 00h gives 2,000.
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

// The header's two sizes against the file's own: true when a reader finds exactly the data.
void expect_header_matches_data(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // Keeps le32 inside the string. The assertion leaves only this helper, and the calling test
    // goes on.
    ASSERT_GE(bytes.size(), 44u);
    // The RIFF size leaves out its own first 8 bytes and the data size the whole 44-byte header: a
    // file of 2,044 bytes must say 2,036 and 2,000.
    EXPECT_EQ(le32(bytes, 4), bytes.size() - 8) << path;
    EXPECT_EQ(le32(bytes, 40), bytes.size() - 44) << path;
    EXPECT_EQ((bytes.size() - 44) % 2, 0u) << path;
}

TEST(WavSink, AFileThatCannotGrowKeepsTheWholeSamplesThatFitWithAMatchingHeader) {
    // An odd limit: the write that fails leaves half a sample, which goes again.
    for (const rlim_t limit : {rlim_t{44 + 2'000}, rlim_t{44 + 2'001}}) {
        host_test::TempDir dir;
        const std::string path = dir.path("limited.wav");
        std::string error;
        {
            // Declared before the sink and so destroyed after it: the sink's closing also happens
            // under the limit.
            FileSizeLimit only(limit);
            auto sink = testsupport::opened_or_null(host::WavSink::create(path), error);
            ASSERT_NE(sink, nullptr) << error;
            const std::vector<std::int16_t> batch(192, 1'000);
            // The cap of 100 ends the loop even if no write fails.
            int writes = 0;
            while (sink->write(batch) && writes < 100) ++writes;
            // A batch is 384 bytes, so five fit whole. The sixth is cut after 80 bytes, and its 40
            // samples are kept: 960 + 40 = 1,000 under either limit.
            EXPECT_EQ(writes, 2'000 / (192 * 2)) << limit;
            error = sink->error();
            EXPECT_FALSE(sink->write(batch));
            EXPECT_EQ(sink->error(), error);
        }
        EXPECT_EQ(error, "cannot write the WAV file \"" + path + "\": File too large");
        EXPECT_EQ(std::filesystem::file_size(path), 44u + 2'000u);
        expect_header_matches_data(path);
        EXPECT_EQ(read_wav(path).samples, std::vector<std::int16_t>(1'000, 1'000));
    }
}

TEST(WavSink, TheHeaderMatchesTheDataAfterEveryWrite) {
    host_test::TempDir dir;
    const std::string path = dir.path("growing.wav");
    std::string error;
    auto sink = testsupport::opened_or_null(host::WavSink::create(path), error);
    ASSERT_NE(sink, nullptr) << error;
    // The header must also be right before any sound, with a data size of 0.
    expect_header_matches_data(path);
    for (const std::size_t count : {1u, 191u, 192u, 4'800u}) {
        ASSERT_TRUE(sink->write(std::vector<std::int16_t>(count, -3)));
        expect_header_matches_data(path);
    }
}

TEST(WavSink, ANamedPipeWithoutAReaderIsRefusedAtOnce) {
    host_test::TempDir dir;
    const std::string path = dir.path("fifo");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    std::string error;
    EXPECT_EQ(testsupport::opened_or_null(host::WavSink::create(path), error), nullptr);
    // This is the text of ENXIO, which a non-blocking open for writing gives on a pipe without a
    // reader. A blocking open would hang the test instead.
    EXPECT_EQ(error, "cannot create the WAV file \"" + path + "\": No such device or address");
}

TEST(WavSink, APipeWithAReaderTakesTheSoundAsAStream) {
    host_test::TempDir dir;
    const std::string path = dir.path("fifo");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // The reader must be there before the sink is created. O_NONBLOCK lets this open return
    // although nobody writes yet.
    const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string error;
    auto sink = testsupport::opened_or_null(host::WavSink::create(path), error);
    ASSERT_NE(sink, nullptr) << error;
    ASSERT_TRUE(sink->write(std::vector<std::int16_t>(100, 0x0102)));
    std::string bytes(1'000, '\0');
    // One read is enough: write() has returned, and the header and 100 samples, 244 bytes, fit in
    // the pipe together.
    const ssize_t got = read(reader, bytes.data(), bytes.size());
    close(reader);
    ASSERT_EQ(got, 44 + 200);
    bytes.resize(static_cast<std::size_t>(got));
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // The length is not known ahead: the header says as long as it goes.
    EXPECT_EQ(le32(bytes, 40), host::WavSink::max_data_bytes);
    // 0102h with its low byte first, which shows the byte order of the samples.
    EXPECT_EQ(bytes.substr(44, 2), "\x02\x01");
}

}  // namespace
