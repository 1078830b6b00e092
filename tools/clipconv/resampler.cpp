// libsoxr behind a small block interface.
#include "tools/clipconv/resampler.h"

#include <soxr.h>

#include "host/setup/library_room.h"

namespace clipconv {

base::Expected<std::unique_ptr<Resampler>> Resampler::create(double input_rate_hz,
                                                             double output_rate_hz) {
    if (!host::room_for_library()) return base::failure("out of memory");
    soxr_error_t failure = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    // 16-bit precision: finer than a 1-bit comparator or a 16-bit file can tell apart, and
    // faster than the 20-bit default.
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_MQ, 0);
    soxr_t resampler =
        soxr_create(input_rate_hz, output_rate_hz, 1, &failure, &io, &quality, nullptr);
    if (resampler == nullptr || failure != nullptr) {
        if (resampler != nullptr) soxr_delete(resampler);
        return base::failure(std::string("cannot resample: ") +
                             (failure != nullptr ? failure : "no reason"));
    }
    return std::unique_ptr<Resampler>(new Resampler(resampler));
}

Resampler::~Resampler() {
    soxr_delete(resampler_);
}

base::Expected<void> Resampler::process(std::span<const float> in, const Sink& sink) {
    if (in.empty()) return {};
    return run(in.data(), in.size(), sink);
}

base::Expected<void> Resampler::finish(const Sink& sink) {
    return run(nullptr, 0, sink);
}

base::Expected<void> Resampler::run(const float* in, std::size_t count, const Sink& sink) {
    // With input, until all of it is taken and a piece comes back less than full (the filter
    // then waits for more input); at the end (no input), until the filter gives nothing more.
    for (;;) {
        if (!host::room_for_library()) return base::failure("out of memory");
        std::size_t taken = 0;
        std::size_t given = 0;
        const soxr_error_t failure =
            soxr_process(resampler_, in, count, &taken, piece_.data(), piece_.size(), &given);
        if (failure != nullptr) return base::failure(std::string("cannot resample: ") + failure);
        if (given > 0) {
            auto passed_on = sink(std::span<const float>(piece_.data(), given));
            if (!passed_on) return passed_on;
        }
        if (in == nullptr) {
            if (given == 0) return {};
            continue;
        }
        in += taken;
        count -= taken;
        if (count == 0 && given < piece_.size()) return {};
    }
}

}  // namespace clipconv
