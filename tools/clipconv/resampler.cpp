// libsoxr behind a small block interface.
#include "tools/clipconv/resampler.h"

#include <soxr.h>

#include <cmath>

namespace clipconv {

std::unique_ptr<Resampler> Resampler::create(double input_rate_hz, double output_rate_hz,
                                             std::string& error) {
    soxr_error_t failure = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    // 16-bit precision: finer than a 1-bit comparator or a 16-bit file can tell apart, and
    // faster than the 20-bit default.
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_MQ, 0);
    soxr_t resampler =
        soxr_create(input_rate_hz, output_rate_hz, 1, &failure, &io, &quality, nullptr);
    if (resampler == nullptr || failure != nullptr) {
        error = std::string("cannot resample: ") + (failure != nullptr ? failure : "no reason");
        if (resampler != nullptr) soxr_delete(resampler);
        return nullptr;
    }
    return std::unique_ptr<Resampler>(new Resampler(resampler, output_rate_hz / input_rate_hz));
}

Resampler::~Resampler() {
    soxr_delete(resampler_);
}

bool Resampler::process(std::span<const float> in, std::vector<float>& out, std::string& error) {
    if (in.empty()) return true;
    return run(in.data(), in.size(), out, error);
}

bool Resampler::finish(std::vector<float>& out, std::string& error) {
    return run(nullptr, 0, out, error);
}

bool Resampler::run(const float* in, std::size_t count, std::vector<float>& out,
                    std::string& error) {
    // Room for what this much input gives, and a little more for the filter's own store.
    const std::size_t room = static_cast<std::size_t>(std::ceil(count * ratio_)) + 4'096;
    for (;;) {
        const std::size_t start = out.size();
        out.resize(start + room);
        std::size_t taken = 0;
        std::size_t given = 0;
        const soxr_error_t failure =
            soxr_process(resampler_, in, count, &taken, out.data() + start, room, &given);
        out.resize(start + given);
        if (failure != nullptr) {
            error = std::string("cannot resample: ") + failure;
            return false;
        }
        if (in != nullptr) {
            in += taken;
            count -= taken;
            if (count == 0) return true;
        } else if (given == 0) {
            return true;  // drained
        }
    }
}

}  // namespace clipconv
