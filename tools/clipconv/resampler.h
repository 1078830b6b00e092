// Exact-ratio resampling of one channel of float samples through libsoxr, fed block by block.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

struct soxr;

namespace clipconv {

class Resampler {
  public:
    // Null with a one-line `error` when libsoxr refuses the rates.
    static std::unique_ptr<Resampler> create(double input_rate_hz, double output_rate_hz,
                                             std::string& error);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Appends to `out` what `in` gives; false with `error` on a failure of the library.
    bool process(std::span<const float> in, std::vector<float>& out, std::string& error);
    // The end of the input: appends what the filter still holds.
    bool finish(std::vector<float>& out, std::string& error);

  private:
    Resampler(soxr* resampler, double ratio) : resampler_(resampler), ratio_(ratio) {}
    bool run(const float* in, std::size_t count, std::vector<float>& out, std::string& error);

    soxr* resampler_;
    double ratio_;
};

}  // namespace clipconv
