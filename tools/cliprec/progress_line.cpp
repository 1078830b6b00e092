// The recorder's progress line and level meter.
#include "tools/cliprec/progress_line.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace tools {

namespace {

constexpr std::size_t meter_cells = 20;
// A tenth of a second of samples, eight to a byte.
constexpr std::uint32_t meter_bytes = 207;
constexpr pcsim::Clocks redraw_clocks = pcsim::timer_input_hz / 5;
// The sample clock's rate: the timer's input over the divisor of 72, eight samples a byte.
constexpr double bytes_per_second = static_cast<double>(pcsim::timer_input_hz) / 72.0 / 8.0;

}  // namespace

// The clamp keeps the fill between the two bars for a share above 0.5. Adding 0.5 before the cast
// rounds to the nearest cell: a share of 0.14 gives 0.28 of the meter, 5.6 cells, drawn as 6.
std::string level_meter(double changed_share) {
    const double full = std::clamp(changed_share / 0.5, 0.0, 1.0);
    const auto cells = static_cast<std::size_t>(full * meter_cells + 0.5);
    std::string meter(meter_cells + 2, ' ');
    meter.front() = '|';
    meter.back() = '|';
    std::fill_n(meter.begin() + 1, cells, '#');
    return meter;
}

double changed_share(const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) return 0.0;
    std::size_t changes = 0;
    // Starting from the first sample's own level means that sample never counts as a change: a
    // single byte 0x55 has 7 changes in 8 samples, 0.875.
    int previous = bytes[0] >> 7;
    for (std::size_t i = 0; i < count; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            const int level = (bytes[i] >> bit) & 1;
            changes += level != previous ? 1 : 0;
            previous = level;
        }
    }
    return static_cast<double>(changes) / static_cast<double>(count * 8);
}

// The drawing time starts at construction, so the first line appears a fifth of a second later,
// not at once.
ProgressLine::ProgressLine(pcsim::Machine& machine, bool shown, pcsim::FarPtr ring,
                           std::uint32_t ring_size, unsigned total_seconds)
    : machine_(machine),
      shown_(shown),
      ring_(ring),
      ring_size_(ring_size),
      total_seconds_(total_seconds),
      last_drawn_(machine.now()) {}

void ProgressLine::update(std::uint32_t bytes_recorded, std::uint32_t ring_position) {
    if (!shown_ || machine_.now() - last_drawn_ < redraw_clocks) return;
    draw(bytes_recorded, ring_position);
}

void ProgressLine::end(std::uint32_t bytes_recorded, std::uint32_t ring_position) {
    // A recording that ended before the first drawing leaves no line and no stray newline.
    if (!shown_ || !drawn_) return;
    draw(bytes_recorded, ring_position);
    machine_.dos().write_text(pcsim::Dos::stderr_handle, "\n");
}

void ProgressLine::draw(std::uint32_t bytes_recorded, std::uint32_t ring_position) {
    last_drawn_ = machine_.now();
    drawn_ = true;
    // The latest bytes lie before the position, wrapping at the ring's start.
    const std::uint32_t count = std::min({meter_bytes, bytes_recorded, ring_size_});
    std::array<std::uint8_t, meter_bytes> latest{};
    for (std::uint32_t i = 0; i < count; ++i) {
        // Adding the ring size before subtracting keeps the unsigned sum from going below zero.
        // With position 100, 207 bytes and a ring of 16,384, reading runs from 16,277 to 16,383,
        // then from 0 to 99, oldest byte first.
        const std::uint32_t at = (ring_position + ring_size_ - count + i) % ring_size_;
        latest[i] = machine_.memory().read8(ring_.linear() + at);
    }
    char line[96];
    // The return and the erase sequence clear the previous drawing, so a shorter text leaves no
    // remains.
    std::snprintf(line, sizeof line, "\r\x1b[Kcliprec: %.1f of %u s  level %s",
                  static_cast<double>(bytes_recorded) / bytes_per_second, total_seconds_,
                  level_meter(changed_share(latest.data(), count)).c_str());
    machine_.dos().write_text(pcsim::Dos::stderr_handle, line);
}

}  // namespace tools
