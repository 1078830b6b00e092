// Voice data to audio.
#include "tools/clipconv/export_audio.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

#include "host/digitizer/speech_front_end.h"
#include "host/settings/quoted_value.h"
#include "host/setup/library_room.h"
#include "host/sound/audio_signature.h"
#include "host/sound/speaker_renderer.h"
#include "tools/clipconv/audio_format.h"
#include "tools/clipconv/clip_timing.h"
#include "tools/clipconv/files.h"
#include "tools/clipconv/resampler.h"
#include "tools/clipconv/sound_file_error.h"

namespace clipconv {

namespace {

constexpr std::size_t block_bytes = 16'384;
constexpr double render_rate_hz = static_cast<double>(host::SpeakerRenderer::sample_rate_hz);

// The renderer's sound is 14.5 of its samples behind the line, and a clip sample's middle is
// half a sample period (36 clocks) after its change. Moving every change 1 clock later and
// dropping the first 16 rendered samples puts the middle of clip sample k at k periods, to
// within 0.3 clocks: 16 - 14.5 = 1.5 samples = 37.3 clocks = 36 + 1.3.
constexpr pcsim::Clocks change_delay_clocks = 1;
constexpr std::uint64_t dropped_samples = 16;

// Above the knee the sound is bent smoothly towards full scale, which it approaches but in
// practice never reaches: a loud stretch is rounded, never flat-topped as a clamp would cut it.
// The curve meets the straight line with the same slope at the knee.
float soft_limit(double sample) {
    constexpr double knee = 0.7;
    const double size = std::abs(sample);
    if (size <= knee) return static_cast<float>(sample);
    const double bent = knee + (1.0 - knee) * std::tanh((size - knee) / (1.0 - knee));
    return static_cast<float>(std::copysign(bent, sample));
}

// The de-emphasis for listening: a leaky integrator, the inverse of the import's slope. Its
// unity gain sits below the voice band: the integral of a 1-bit voice swings about three times
// as far as the speaker's own level at unity gain near 250 Hz, so there the loud low vowels would
// sit at full scale. Here the speech of the kit's clips stays below the soft limit's knee but
// for its loudest moments.
class Integrator {
  public:
    static constexpr double unity_hz = 80.0;

    float next(float sample) {
        state_ = state_ * leak_ + sample * scale_;
        return soft_limit(state_);
    }

  private:
    double scale_ = 2.0 * std::numbers::pi * unity_hz / render_rate_hz;
    double leak_ =
        std::exp(-2.0 * std::numbers::pi * host::SpeechFilter::dc_corner_hz / render_rate_hz);
    double state_ = 0.0;
};

struct SoundFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SoundFile = std::unique_ptr<SNDFILE, SoundFileCloser>;

using host::quote_value;

// The first model time by which the renderer has produced `samples` samples.
pcsim::Clocks time_of_samples(std::uint64_t samples) {
    return (samples * timer_input_hz + host::output_rate_hz - 1) / host::output_rate_hz;
}

// The rendered samples on their way to the file: the leading ones dropped, the rest scaled,
// integrated if asked, resampled if asked, and written.
class AudioWriter {
  public:
    AudioWriter(SNDFILE* file, std::unique_ptr<Resampler> resampler, bool integrate,
                const std::string& audio)
        : file_(file), resampler_(std::move(resampler)), integrate_(integrate), audio_(audio) {}

    // Takes the rendered samples, up to `keep_until` of them in all.
    base::Expected<void> take(const std::vector<std::int16_t>& rendered, std::uint64_t keep_until) {
        samples_.clear();
        for (const std::int16_t sample : rendered) {
            const std::uint64_t index = seen_++;
            if (index < dropped_samples || index - dropped_samples >= keep_until) continue;
            const float value = static_cast<float>(sample) / 32'768.0f;
            samples_.push_back(integrate_ ? integrator_.next(value) : value);
        }
        if (resampler_ == nullptr) return write(samples_);
        return resampler_->process(samples_, write_piece_);
    }

    base::Expected<void> finish() {
        if (resampler_ == nullptr) return {};
        return resampler_->finish(write_piece_);
    }

  private:
    base::Expected<void> write(std::span<const float> samples) {
        const auto count = static_cast<sf_count_t>(samples.size());
        if (count == 0) return {};
        // An encoder keeps a few copies of what it is given while it works on it.
        if (!host::room_for_library(host::library_room_bytes + samples.size_bytes() * 4))
            return base::failure("out of memory");
        if (sf_writef_float(file_, samples.data(), count) == count) return {};
        return base::failure("cannot write " + quote_value(audio_) + ": " +
                             plain_sound_file_error(sf_strerror(file_)));
    }

    SNDFILE* file_;
    std::unique_ptr<Resampler> resampler_;
    bool integrate_;
    const std::string& audio_;
    Integrator integrator_;
    std::uint64_t seen_ = 0;
    std::vector<float> samples_;
    const Resampler::Sink write_piece_ = [this](std::span<const float> piece) {
        return write(piece);
    };
};

// Reads up to `buffer.size()` bytes; the count, 0 at the end.
base::Expected<std::size_t> read_some(int descriptor, std::vector<std::uint8_t>& buffer,
                                      const std::string& clip) {
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer.data(), buffer.size());
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno == EINTR) continue;
        return base::failure("cannot read " + quote_value(clip) + ": " + std::strerror(errno));
    }
}

// An audio file given as the clip would export as minutes of loud noise: most likely the user
// meant import. Read in place (pread), so the clip is still read from its start after.
bool begins_as_audio_file(int descriptor) {
    std::array<std::uint8_t, host::audio_signature_bytes> head{};
    const ssize_t got = ::pread(descriptor, head.data(), head.size(), 0);
    return got > 0 &&
           host::looks_like_audio_file(std::span(head.data(), static_cast<std::size_t>(got)));
}

}  // namespace

base::Expected<void> export_audio(const std::string& clip, const std::string& audio,
                                  const ExportOptions& options, Progress& progress) {
    const base::Expected<int> format = format_for(audio, options.rate_hz);
    if (!format) return base::failure(format.error());
    const base::Expected<base::UniqueFd> input = open_input(clip);
    if (!input) return base::failure(input.error());
    const int descriptor = input->get();
    if (!options.force && begins_as_audio_file(descriptor)) {
        return base::failure(quote_value(clip) + ": " + std::string(host::audio_file_message) +
                             " (--force exports it all the same)");
    }
    struct stat status {};
    ::fstat(descriptor, &status);
    progress.set_total_seconds(static_cast<double>(status.st_size) * 8.0 / clip_rate_hz);

    auto created = ReplacingFile::create(audio, descriptor);
    if (!created) return base::failure(std::move(created).error());
    ReplacingFile& output = **created;
    SF_INFO info{};
    info.samplerate = options.rate_hz;
    info.channels = 1;
    info.format = *format;
    if (!host::room_for_library()) return base::failure("out of memory");
    SoundFile file(sf_open_fd(output.descriptor(), SFM_WRITE, &info, SF_FALSE));
    if (file == nullptr) {
        return base::failure("cannot write " + quote_value(audio) + ": " +
                             plain_sound_file_error(sf_strerror(nullptr)));
    }
    sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    std::unique_ptr<Resampler> resampler;
    if (options.rate_hz != host::SpeakerRenderer::sample_rate_hz) {
        auto made = Resampler::create(render_rate_hz, options.rate_hz);
        if (!made) return base::failure(std::move(made).error());
        resampler = std::move(*made);
    }
    AudioWriter writer(file.get(), std::move(resampler), options.integrate, audio);

    host::SpeakerRenderer renderer;
    std::vector<std::uint8_t> bytes(block_bytes);
    std::vector<std::int16_t> rendered;
    std::uint64_t clip_samples = 0;
    bool line_high = false;
    auto keep_until = [&] { return host::samples_before(clip_samples * clocks_per_sample); };
    for (;;) {
        const base::Expected<std::size_t> got = read_some(descriptor, bytes, clip);
        if (!got) return base::failure(got.error());
        if (*got == 0) break;
        for (std::size_t i = 0; i < *got; ++i) {
            for (int bit = 7; bit >= 0; --bit, ++clip_samples) {
                const bool high = ((bytes[i] >> bit) & 1) != 0;
                if (high == line_high) continue;
                line_high = high;
                renderer.speaker_changed(clip_samples * clocks_per_sample + change_delay_clocks,
                                         high);
            }
        }
        rendered.clear();
        renderer.render_until(clip_samples * clocks_per_sample, rendered);
        if (auto taken = writer.take(rendered, keep_until()); !taken) return taken;
        progress.show(static_cast<double>(clip_samples) / clip_rate_hz);
    }
    rendered.clear();
    renderer.render_until(time_of_samples(keep_until() + dropped_samples), rendered);
    if (auto taken = writer.take(rendered, keep_until()); !taken) return taken;
    if (auto finished = writer.finish(); !finished) return finished;
    if (const int failure = sf_close(file.release()); failure != 0) {
        return base::failure("cannot write " + quote_value(audio) + ": " +
                             plain_sound_file_error(sf_error_number(failure)));
    }
    if (auto committed = output.commit(); !committed) return committed;
    progress.end(static_cast<double>(clip_samples) / clip_rate_hz);
    return {};
}

}  // namespace clipconv
