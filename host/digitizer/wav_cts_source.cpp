// The audio file digitizer.
#include "host/digitizer/wav_cts_source.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/unique_fd.h"
#include "host/settings/quoted_value.h"
#include "host/sound/sample_timing.h"

namespace host {

// Turns a sound file into CTS levels on demand. cts_at converts the model time into a frame
// position, has reach read, mix and filter blocks until that frame is held, and interpolates
// towards the next frame before the comparator decides. The filtered frames form a sliding window
// that begins at first_frame_, so reading only moves forward and the times asked for must not go
// back. open yields either a source that owns the file handle or the reason there is none.
base::Expected<std::unique_ptr<WavCtsSource>> WavCtsSource::open(const std::string& path,
                                                                 const FrontEndOptions& options) {
    const auto cannot_read = [&](const std::string& why) {
        return base::failure("cannot read the sound file " + quote_value(path) + ": " + why);
    };
    // libsndfile words a file that cannot be opened at all as a "System error"; the system's
    // own reason says it plainly. The probe is closed at once.
    if (!base::UniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)))
        return cannot_read(std::strerror(errno));
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return cannot_read(sf_strerror(nullptr));
    // Without channels the mix would divide by zero. No source owns the handle yet, so this path
    // closes it itself.
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(file);
        return cannot_read("it has no channels or no rate");
    }
    return std::unique_ptr<WavCtsSource>(
        new WavCtsSource(file, info.channels, info.samplerate, options));
}

WavCtsSource::WavCtsSource(sf_private_tag* file, int channels, int rate_hz,
                           const FrontEndOptions& options)
    : file_(file),
      channels_(channels),
      rate_hz_(static_cast<std::uint64_t>(rate_hz)),
      filter_(static_cast<double>(rate_hz), options),
      comparator_(options),
      block_(block_frames * static_cast<std::size_t>(channels)) {}

WavCtsSource::~WavCtsSource() {
    sf_close(file_);
}

bool WavCtsSource::read_block() {
    const sf_count_t got = sf_readf_float(file_, block_.data(), block_frames);
    if (got <= 0) {
        file_ended_ = true;
        return false;
    }
    const auto channels = static_cast<std::size_t>(channels_);
    // libsndfile interleaves the channels: in stereo, frame 3 is block_[6] and block_[7], and the
    // filter gets their mean.
    for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i) {
        double mixed = 0.0;
        for (std::size_t c = 0; c < channels; ++c) mixed += block_[i * channels + c];
        frames_.push_back(filter_.next(mixed / static_cast<double>(channels)));
    }
    return true;
}

bool WavCtsSource::reach(std::uint64_t index) {
    // Asked for frame 4096 with 0 to 4095 held, this drops all but 4095 and reads on. Asked for
    // 5000, it drops no further than 4096, the window's end, and the frames skipped over are still
    // read and filtered.
    while (index >= first_frame_ + frames_.size()) {
        if (file_ended_) return false;
        // Times do not go back: only the frame before the one asked for may be asked again.
        const std::uint64_t keep_from =
            std::min(index > 0 ? index - 1 : 0, first_frame_ + frames_.size());
        if (keep_from > first_frame_) {
            frames_.erase(frames_.begin(),
                          frames_.begin() + static_cast<std::ptrdiff_t>(keep_from - first_frame_));
            first_frame_ = keep_from;
        }
        if (!read_block()) return false;
    }
    return true;
}

double WavCtsSource::frame(std::uint64_t index) const {
    if (index < first_frame_) index = first_frame_;
    return frames_[static_cast<std::size_t>(index - first_frame_)];
}

bool WavCtsSource::cts_at(pcsim::Clocks when) {
    if (!started_) {
        started_ = true;
        start_ = when;
    }
    const pcsim::Clocks elapsed = when > start_ ? when - start_ : 0;
    const SamplePosition at = sample_position(elapsed, rate_hz_);
    if (!reach(at.sample)) return false;
    const double here = frame(at.sample);
    // The value in `here` is a copy, since this reach may erase or reallocate the window. The
    // file's last frame has no successor and is held level.
    const double next = reach(at.sample + 1) ? frame(at.sample + 1) : here;
    const double fraction =
        static_cast<double>(at.remainder) / static_cast<double>(pcsim::timer_input_hz);
    return comparator_.decide(here + (next - here) * fraction);
}

}  // namespace host
