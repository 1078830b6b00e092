// The encoders beyond the comparator.
#include "host/digitizer/shaped_encoder.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace host {

namespace {

// Picks each bit by searching ahead. A nonzero sample is scaled to a steady level and every kept
// path is extended by both bit values. The cheapest paths survive, and once depth_ bits are
// pending the oldest bit of the best path goes to the packer. The feedback encoders run the same
// code with a depth of one, so each bit is settled at once. A zero sample or finish() empties the
// pending bits and starts the search afresh, so finish() must follow the last decide() or those
// bits are lost.
struct NamedEncoder {
    std::string_view name;
    Encoder encoder;
};

constexpr std::array<NamedEncoder, 4> encoder_names{{{"comparator", Encoder::comparator},
                                                     {"feedback1", Encoder::feedback1},
                                                     {"feedback2", Encoder::feedback2},
                                                     {"trellis", Encoder::trellis}}};

// Below this the speech is taken as silence for its level: the gate's floor.
constexpr double quietest_power = 1e-10;

}  // namespace

std::optional<Encoder> encoder_named(std::string_view name) {
    for (const NamedEncoder& named : encoder_names)
        if (named.name == name) return named.encoder;
    return std::nullopt;
}

Encoder default_encoder(const FrontEndOptions& front_end) {
    return front_end.plain ? Encoder::comparator : Encoder::trellis;
}

ShapedEncoder::ShapedEncoder(Encoder encoder, int depth, double clip_rate_hz)
    : poles_(encoder == Encoder::feedback1 ? 1 : 2),
      depth_(encoder == Encoder::trellis ? std::clamp(depth, shortest_depth, longest_depth) : 1),
      ear_smoothing_(1.0 - std::exp(-2.0 * std::numbers::pi * ear_corner_hz / clip_rate_hz)),
      level_smoothing_(1.0 - std::exp(-1.0 / (level_time_s * clip_rate_hz))),
      paths_(1) {}

double ShapedEncoder::steady_level(double filtered) {
    power_ += level_smoothing_ * (filtered * filtered - power_);
    // The floor keeps the root away from zero; a power of 1e-10 is an amplitude of 0.00001.
    return speech_level * filtered / std::sqrt(std::max(power_, quietest_power));
}

void ShapedEncoder::decide(double filtered, BitPacker& packer) {
    if (filtered == 0.0) {
        // Pending bits go out before the held one, so the order is kept and last_bit_ is the
        // newest decided bit.
        restart(packer);
        packer.push(last_bit_);
        return;
    }
    extend(steady_level(filtered));
    // With a depth of 8 the first seven samples push nothing, the eighth pushes the first bit, and
    // from then on each sample pushes one.
    if (++pending_ == depth_) push_oldest(packer);
}

void ShapedEncoder::finish(BitPacker& packer) {
    restart(packer);
}

// Every path goes on by both bits; the beam keeps the cheapest.
void ShapedEncoder::extend(double target) {
    children_.clear();
    for (const Path& path : paths_) {
        for (const bool bit : {false, true}) {
            Path child = path;
            double error = (bit ? 1.0 : -1.0) - target;
            for (int pole = 0; pole < poles_; ++pole) {
                // The second pole is fed by the first one's output. From a fresh one-pole ear with
                // smoothing 0.5 and target 0.25, bit 1 costs 0.375 squared and bit 0 costs 0.625
                // squared, so bit 1 wins.
                child.ear[pole] += ear_smoothing_ * (error - child.ear[pole]);
                error = child.ear[pole];
            }
            child.cost += error * error;
            child.bits = (child.bits << 1) | (bit ? 1U : 0U);
            children_.push_back(child);
        }
    }
    const std::size_t kept = std::min(beam_paths, children_.size());
    // The sort puts the best path first, where push_oldest() looks for it.
    std::partial_sort(children_.begin(), children_.begin() + static_cast<std::ptrdiff_t>(kept),
                      children_.end(),
                      [](const Path& a, const Path& b) { return a.cost < b.cost; });
    children_.resize(kept);
    const double cheapest = children_.front().cost;
    // Only differences between costs matter; taking the cheapest off keeps the sums from growing
    // over a long clip.
    for (Path& child : children_) child.cost -= cheapest;
    std::swap(paths_, children_);
}

// The oldest pending bit of the best path is decided; the paths that chose otherwise go.
void ShapedEncoder::push_oldest(BitPacker& packer) {
    // The latest bit is lowest, so with 8 pending the oldest is at bit 7.
    const int shift = pending_ - 1;
    last_bit_ = ((paths_.front().bits >> shift) & 1U) != 0;
    packer.push(last_bit_);
    // The front path holds the chosen bit, so at least one path is left, and the order is kept for
    // the next push.
    std::erase_if(
        paths_, [&](const Path& path) { return (((path.bits >> shift) & 1U) != 0) != last_bit_; });
    --pending_;
}

void ShapedEncoder::restart(BitPacker& packer) {
    while (pending_ > 0) push_oldest(packer);
    // One blank path must remain, since extend() only grows paths that exist.
    paths_.assign(1, Path{});
    power_ = 0.0;
}

}  // namespace host
