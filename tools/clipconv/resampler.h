// Exact-ratio resampling of one channel of float samples through libsoxr, fed block by block
// and giving its output in pieces of a fixed size, so that memory stays the same whatever the
// ratio: one second of input at 1 Hz is 33,144 samples of output.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/expected.h"

struct soxr;

namespace clipconv {

class Resampler {
  public:
    // Takes a piece of the output; an error stops the resampling.
    using Sink = std::function<base::Expected<void>(std::span<const float> piece)>;

    // A one-line error when libsoxr refuses the rates.
    static base::Expected<std::unique_ptr<Resampler>> create(double input_rate_hz,
                                                             double output_rate_hz);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Gives `sink` all that `in` makes, in pieces of at most piece_samples; an error on a
    // failure of the library or of the sink.
    base::Expected<void> process(std::span<const float> in, const Sink& sink);
    // The end of the input: gives `sink` what the filter still holds.
    base::Expected<void> finish(const Sink& sink);

    static constexpr std::size_t piece_samples = 16'384;

  private:
    explicit Resampler(soxr* resampler) : resampler_(resampler), piece_(piece_samples) {}
    base::Expected<void> run(const float* in, std::size_t count, const Sink& sink);

    soxr* resampler_;
    std::vector<float> piece_;
};

}  // namespace clipconv
