// The clipconv tests' shared helpers.
#include "tests/clipconv/clipconv_fixture.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tools/clipconv/clipconv.h"

namespace clipconv_test {

namespace {

// Runs clipconv inside the test process and supplies the audio files, signals and bit patterns to
// check it with. The tool writes to temporary files, which are read back as strings after it
// returns; reading starts with a rewind, because writing left the position at the end, and closes
// the file, so each handle can be read once. Audio passes through libsndfile as interleaved
// floats.
std::string contents_of(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char piece[4096];
    std::size_t got = 0;
    while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) text.append(piece, got);
    std::fclose(file);
    return text;
}

}  // namespace

Outcome run_clipconv(const std::vector<std::string>& args, bool terminal) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (out == nullptr || err == nullptr) throw std::runtime_error("tmpfile failed");
    // The tool's own name takes the first place, as in main's argv, and the test's arguments
    // follow.
    std::vector<std::string> argv{"clipconv"};
    argv.insert(argv.end(), args.begin(), args.end());
    Outcome outcome;
    outcome.status = clipconv::run(argv, out, err, terminal);
    outcome.out = contents_of(out);
    outcome.err = contents_of(err);
    return outcome;
}

void write_audio(const std::string& path, const Audio& audio, int format) {
    SF_INFO info{};
    info.samplerate = audio.rate_hz;
    info.channels = audio.channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) throw std::runtime_error("cannot write " + path);
    // libsndfile counts frames, one sample per channel: 6 stereo samples are 3 frames.
    const auto frames = static_cast<sf_count_t>(audio.samples.size()) / audio.channels;
    sf_writef_float(file, audio.samples.data(), frames);
    sf_close(file);
}

Audio read_audio(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) throw std::runtime_error("cannot read " + path);
    Audio audio{info.samplerate, info.channels, {}};
    audio.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, audio.samples.data(), info.frames);
    sf_close(file);
    return audio;
}

Audio make_audio(int rate_hz, double seconds, const std::function<double(double)>& signal) {
    Audio audio{rate_hz, 1, {}};
    // A part of a frame is dropped: 0.25 s at 11025 Hz gives 2756 frames, not 2756.25.
    const auto frames = static_cast<std::size_t>(seconds * rate_hz);
    audio.samples.resize(frames);
    for (std::size_t n = 0; n < frames; ++n)
        audio.samples[n] = static_cast<float>(signal(static_cast<double>(n) / rate_hz));
    return audio;
}

// Takes the highest bit of each byte first, so 0xA0 starts 1, 0, 1.
std::vector<bool> bits_of(const std::vector<std::uint8_t>& bytes) {
    std::vector<bool> bits;
    for (const std::uint8_t byte : bytes)
        for (int bit = 7; bit >= 0; --bit) bits.push_back(((byte >> bit) & 1) != 0);
    return bits;
}

std::vector<std::uint8_t> bytes_of(const std::vector<bool>& bits) {
    // Rounds up to whole bytes, with zeros in the unused low bits: 10 bits take 2 bytes, and
    // bits_of then gives back 16.
    std::vector<std::uint8_t> bytes((bits.size() + 7) / 8);
    for (std::size_t k = 0; k < bits.size(); ++k)
        if (bits[k]) bytes[k / 8] |= static_cast<std::uint8_t>(0x80 >> (k % 8));
    return bytes;
}

// Starts at the second bit, so a leading 1 is no edge: 1, 0, 1, 1 counts one.
int rising_edges(const std::vector<bool>& bits) {
    int edges = 0;
    for (std::size_t k = 1; k < bits.size(); ++k) edges += bits[k] && !bits[k - 1] ? 1 : 0;
    return edges;
}

std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> ClipconvTest::files_in_folder() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.root()))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace clipconv_test
