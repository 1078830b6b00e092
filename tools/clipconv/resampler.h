// Exact-ratio resampling of one channel of float samples through libsoxr, fed block by block
// and giving its output in pieces of a fixed size, so that memory stays the same whatever the
// ratio: one second of input at 1 Hz is 33,144 samples of output.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct soxr;

namespace clipconv {

class Resampler {
  public:
    // Takes a piece of the output; false with `error` stops the resampling.
    using Sink = std::function<bool(std::span<const float> piece, std::string& error)>;

    // Null with a one-line `error` when libsoxr refuses the rates.
    static std::unique_ptr<Resampler> create(double input_rate_hz, double output_rate_hz,
                                             std::string& error);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Gives `sink` all that `in` makes, in pieces of at most piece_samples; false with `error`
    // on a failure of the library or of the sink.
    bool process(std::span<const float> in, const Sink& sink, std::string& error);
    // The end of the input: gives `sink` what the filter still holds.
    bool finish(const Sink& sink, std::string& error);

    static constexpr std::size_t piece_samples = 16'384;

  private:
    explicit Resampler(soxr* resampler) : resampler_(resampler), piece_(piece_samples) {}
    bool run(const float* in, std::size_t count, const Sink& sink, std::string& error);

    soxr* resampler_;
    std::vector<float> piece_;
};

}  // namespace clipconv
