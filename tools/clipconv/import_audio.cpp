// Audio to voice data.
#include "tools/clipconv/import_audio.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "host/digitizer/speech_front_end.h"
#include "host/setup/library_room.h"
#include "host/sound/sample_timing.h"
#include "tools/clipconv/clip_timing.h"
#include "tools/clipconv/files.h"
#include "tools/clipconv/sound_file_error.h"

namespace clipconv {

namespace {

// The front end runs at the file's own rate, and the comparator decides at each clip sample's
// moment on the filtered signal taken between the two nearest samples, exactly as the wav:
// digitizer does when the record driver reads it at every tick: the same file gives the same
// voice data through either. (Exported and imported again with the plain comparator, a clip
// whose runs of equal samples are at most 16 long comes back bit for bit; the sound path is
// AC-coupled, so a longer run, a level held as in silence, fades and comes back only in part.)
// Samples read at a time, of all channels together, so that a file of many channels takes no
// more memory than a mono one.
constexpr sf_count_t block_samples = 65'536;
constexpr std::size_t flush_bytes = 65'536;
// Below this rate a file holds no speech, and each of its samples would become thousands of the
// clip's: one that declares such a rate is refused rather than stretched.
constexpr int lowest_rate_hz = 1'000;

struct SoundFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SoundFile = std::unique_ptr<SNDFILE, SoundFileCloser>;

// Packs the comparator's decisions into voice data bytes, the first sample in bit 7.
class BitPacker {
  public:
    void push(bool level) {
        current_ = static_cast<std::uint8_t>((current_ << 1) | (level ? 1 : 0));
        if (++filled_ == 8) {
            bytes_.push_back(current_);
            current_ = 0;
            filled_ = 0;
        }
    }
    // A last, partial byte is filled with low samples.
    void finish() {
        while (filled_ != 0) push(false);
    }
    std::vector<std::uint8_t>& bytes() { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
    std::uint8_t current_ = 0;
    int filled_ = 0;
};

// What the front end makes of the signal: filtered at the file's rate, read at every clip
// sample's moment (k * 72 timer clocks after the first sample).
class Digitizer {
  public:
    Digitizer(int rate_hz, const host::FrontEndOptions& options)
        : rate_hz_(static_cast<std::uint64_t>(rate_hz)),
          filter_(static_cast<double>(rate_hz), options),
          comparator_(options) {}

    void take(std::span<const float> samples, BitPacker& packer) {
        for (const float sample : samples) {
            previous_ = current_;
            current_ = filter_.next(sample);
            ++filtered_;
            // Every clip sample that falls between the last two filtered samples.
            while (filtered_ >= 2 && next_position().sample + 2 == filtered_) decide(packer);
        }
    }

    // The end of the file: the clip samples that fall within its last sample.
    void finish(BitPacker& packer) {
        previous_ = current_;
        while (filtered_ >= 1 && next_position().sample + 1 == filtered_) decide(packer);
    }

  private:
    host::SamplePosition next_position() const {
        return host::sample_position(clip_samples_ * clocks_per_sample, rate_hz_);
    }

    void decide(BitPacker& packer) {
        const double fraction =
            static_cast<double>(next_position().remainder) / static_cast<double>(timer_input_hz);
        packer.push(comparator_.decide(previous_ + (current_ - previous_) * fraction));
        ++clip_samples_;
    }

    std::uint64_t rate_hz_;
    host::SpeechFilter filter_;
    host::LineComparator comparator_;
    double previous_ = 0.0;  // filtered sample filtered_ - 2
    double current_ = 0.0;   // filtered sample filtered_ - 1
    std::uint64_t filtered_ = 0;
    std::uint64_t clip_samples_ = 0;
};

std::string quoted(const std::string& path) {
    return "\"" + path + "\"";
}

bool skip_to_start(SNDFILE* file, const SF_INFO& info, sf_count_t start, const std::string& audio,
                   std::string& error) {
    if (start == 0) return true;
    if (start > info.frames) {
        error = "cannot import " + quoted(audio) + ": it is only " +
                std::to_string(static_cast<double>(info.frames) / info.samplerate) +
                " s long, shorter than --start";
        return false;
    }
    if (sf_seek(file, start, SEEK_SET) == start) return true;
    error = "cannot read " + quoted(audio) + ": " + plain_sound_file_error(sf_strerror(file));
    return false;
}

}  // namespace

bool import_audio(const std::string& audio, const std::string& clip, const ImportOptions& options,
                  Progress& progress, std::string& error) {
    const int descriptor = open_input(audio, error);
    if (descriptor < 0) return false;
    SF_INFO info{};
    if (!host::room_for_library()) {
        error = "out of memory";
        ::close(descriptor);
        return false;
    }
    SoundFile file(sf_open_fd(descriptor, SFM_READ, &info, SF_TRUE));
    if (file == nullptr) {
        error = "cannot read " + quoted(audio) +
                " as audio: " + plain_sound_file_error(sf_strerror(nullptr));
        ::close(descriptor);
        return false;
    }
    if (info.channels < 1 || info.samplerate < 1) {
        error = "cannot read " + quoted(audio) + " as audio: it has no channels or no rate";
        return false;
    }
    if (info.samplerate < lowest_rate_hz) {
        error = "cannot import " + quoted(audio) + ": it declares a rate of " +
                std::to_string(info.samplerate) + " Hz, and the kit takes audio of " +
                std::to_string(lowest_rate_hz) + " Hz and more";
        return false;
    }
    const double rate = info.samplerate;
    const auto start = static_cast<sf_count_t>(std::llround(options.start_seconds * rate));
    if (!skip_to_start(file.get(), info, start, audio, error)) return false;
    sf_count_t wanted = info.frames - start;
    if (options.length_seconds)
        wanted =
            std::min(wanted, static_cast<sf_count_t>(std::llround(*options.length_seconds * rate)));

    auto output = ReplacingFile::create(clip, descriptor, error);
    if (output == nullptr) return false;

    const auto channels = static_cast<std::size_t>(info.channels);
    const double gain = std::pow(10.0, options.gain_db / 20.0) / static_cast<double>(channels);
    const sf_count_t block_frames = std::max<sf_count_t>(1, block_samples / info.channels);
    std::vector<float> interleaved(static_cast<std::size_t>(block_frames) * channels);
    std::vector<float> mono;
    Digitizer digitizer(info.samplerate, options.front_end);
    BitPacker packer;
    const auto digitize = [&](std::span<const float> piece, std::string& failure) {
        digitizer.take(piece, packer);
        if (packer.bytes().size() < flush_bytes) return true;
        const bool written = output->write(packer.bytes(), failure);
        packer.bytes().clear();
        return written;
    };
    progress.set_total_seconds(static_cast<double>(wanted) / rate);
    sf_count_t done = 0;
    while (done < wanted) {
        if (!host::room_for_library()) {
            error = "out of memory";
            return false;
        }
        const sf_count_t got =
            sf_readf_float(file.get(), interleaved.data(), std::min(block_frames, wanted - done));
        if (got <= 0) break;
        mono.resize(static_cast<std::size_t>(got));
        for (std::size_t i = 0; i < mono.size(); ++i) {
            double mixed = 0.0;
            for (std::size_t c = 0; c < channels; ++c) mixed += interleaved[i * channels + c];
            mono[i] = static_cast<float>(mixed * gain);
        }
        if (!digitize(mono, error)) return false;
        done += got;
        progress.show(static_cast<double>(done) / rate);
    }
    if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
        error =
            "cannot read " + quoted(audio) + ": " + plain_sound_file_error(sf_strerror(file.get()));
        return false;
    }
    digitizer.finish(packer);
    packer.finish();
    if (!output->write(packer.bytes(), error) || !output->commit(error)) return false;
    progress.end(static_cast<double>(done) / rate);
    return true;
}

}  // namespace clipconv
