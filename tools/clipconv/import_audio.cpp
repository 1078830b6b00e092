// Audio to voice data.
#include "tools/clipconv/import_audio.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "host/digitizer/voice_digitizer.h"
#include "host/settings/quoted_value.h"
#include "host/setup/library_room.h"
#include "tools/clipconv/clip_timing.h"
#include "tools/clipconv/files.h"
#include "tools/clipconv/sound_file_error.h"

namespace clipconv {

namespace {

// The front end runs at the file's own rate (host::VoiceDigitizer), exactly as the wav:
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

using host::quote_value;

base::Expected<void> skip_to_start(SNDFILE* file, const SF_INFO& info, sf_count_t start,
                                   const std::string& audio) {
    if (start == 0) return {};
    if (start > info.frames) {
        return base::failure("cannot import " + quote_value(audio) + ": it is only " +
                             std::to_string(static_cast<double>(info.frames) / info.samplerate) +
                             " s long, shorter than --start");
    }
    if (sf_seek(file, start, SEEK_SET) == start) return {};
    return base::failure("cannot read " + quote_value(audio) + ": " +
                         plain_sound_file_error(sf_strerror(file)));
}

}  // namespace

base::Expected<void> import_audio(const std::string& audio, const std::string& clip,
                                  const ImportOptions& options, Progress& progress) {
    base::Expected<base::UniqueFd> opened = open_input(audio);
    if (!opened) return base::failure(std::move(opened).error());
    if (!host::room_for_library()) return base::failure("out of memory");
    // libsndfile owns the descriptor from here: sf_close closes it, and so does a failed open.
    // It is still used by its number below, while `file` holds it open.
    const int descriptor = opened->get();
    SF_INFO info{};
    SoundFile file(sf_open_fd(opened->release(), SFM_READ, &info, SF_TRUE));
    if (file == nullptr) {
        return base::failure("cannot read " + quote_value(audio) +
                             " as audio: " + plain_sound_file_error(sf_strerror(nullptr)));
    }
    if (info.channels < 1 || info.samplerate < 1) {
        return base::failure("cannot read " + quote_value(audio) +
                             " as audio: it has no channels or no rate");
    }
    if (info.samplerate < lowest_rate_hz) {
        return base::failure("cannot import " + quote_value(audio) + ": it declares a rate of " +
                             std::to_string(info.samplerate) + " Hz, and the kit takes audio of " +
                             std::to_string(lowest_rate_hz) + " Hz and more");
    }
    const double rate = info.samplerate;
    const auto start = static_cast<sf_count_t>(std::llround(options.start_seconds * rate));
    if (auto skipped = skip_to_start(file.get(), info, start, audio); !skipped) return skipped;
    sf_count_t wanted = info.frames - start;
    if (options.length_seconds)
        wanted =
            std::min(wanted, static_cast<sf_count_t>(std::llround(*options.length_seconds * rate)));

    auto created = ReplacingFile::create(clip, descriptor);
    if (!created) return base::failure(std::move(created).error());
    ReplacingFile& output = **created;

    const auto channels = static_cast<std::size_t>(info.channels);
    const double gain = std::pow(10.0, options.gain_db / 20.0) / static_cast<double>(channels);
    const sf_count_t block_frames = std::max<sf_count_t>(1, block_samples / info.channels);
    std::vector<float> interleaved(static_cast<std::size_t>(block_frames) * channels);
    std::vector<float> mono;
    const auto rate_hz = static_cast<std::uint64_t>(info.samplerate);
    const Encoder encoder = options.encoder.value_or(default_encoder(options.front_end));
    std::optional<ShapedEncoder> shaped;
    if (encoder != Encoder::comparator)
        shaped.emplace(encoder, options.trellis_depth, clip_rate_hz);
    std::optional<host::VoiceDigitizer> chosen;
    host::VoiceDigitizer& digitizer = shaped ? chosen.emplace(rate_hz, options.front_end, *shaped)
                                             : chosen.emplace(rate_hz, options.front_end);
    host::BitPacker packer;
    const auto digitize = [&](std::span<const float> piece) -> base::Expected<void> {
        digitizer.take(piece, packer);
        if (packer.bytes().size() < flush_bytes) return {};
        auto written = output.write(packer.bytes());
        packer.bytes().clear();
        return written;
    };
    progress.set_total_seconds(static_cast<double>(wanted) / rate);
    sf_count_t done = 0;
    while (done < wanted) {
        if (!host::room_for_library()) return base::failure("out of memory");
        const sf_count_t got =
            sf_readf_float(file.get(), interleaved.data(), std::min(block_frames, wanted - done));
        if (got <= 0) break;
        mono.resize(static_cast<std::size_t>(got));
        for (std::size_t i = 0; i < mono.size(); ++i) {
            double mixed = 0.0;
            for (std::size_t c = 0; c < channels; ++c) mixed += interleaved[i * channels + c];
            mono[i] = static_cast<float>(mixed * gain);
        }
        if (auto digitized = digitize(mono); !digitized) return digitized;
        done += got;
        progress.show(static_cast<double>(done) / rate);
    }
    if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
        return base::failure("cannot read " + quote_value(audio) + ": " +
                             plain_sound_file_error(sf_strerror(file.get())));
    }
    digitizer.finish(packer);
    packer.finish();
    if (auto written = output.write(packer.bytes()); !written) return written;
    if (auto committed = output.commit(); !committed) return committed;
    progress.end(static_cast<double>(done) / rate);
    return {};
}

}  // namespace clipconv
