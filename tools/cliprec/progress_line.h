// cliprec's line on a terminal while it records, rewritten in place a few times a second: the
// seconds recorded so far of the total, and a meter of what the digitizer hears, the share of
// the line's samples that changed over the last tenth of a second (the front end's gate holds
// the line still in silence; speech keeps it busy). Ended with a newline once shown.
#pragma once

#include <cstdint>
#include <string>

#include "pcsim/machine.h"

namespace tools {

// The meter's cells for a share of changed samples: a line that changes at every second
// sample (a tone at a quarter of the sample rate, or loud hiss) fills it.
std::string level_meter(double changed_share);
// The share of the bit-to-bit changes among the samples of `bytes`, first bit first.
double changed_share(const std::uint8_t* bytes, std::size_t count);

class ProgressLine {
  public:
    // Shown on the program's standard error while `shown` is true; `ring` holds the recording's
    // latest bytes.
    ProgressLine(pcsim::Machine& machine, bool shown, pcsim::FarPtr ring, std::uint32_t ring_size,
                 unsigned total_seconds);
    // Draws the line when the last drawing is a fifth of a second of model time old.
    void update(std::uint32_t bytes_recorded, std::uint32_t ring_position);
    // Draws the final figure and ends the line, once something was shown.
    void end(std::uint32_t bytes_recorded, std::uint32_t ring_position);

  private:
    void draw(std::uint32_t bytes_recorded, std::uint32_t ring_position);

    pcsim::Machine& machine_;
    bool shown_;
    pcsim::FarPtr ring_;
    std::uint32_t ring_size_;
    unsigned total_seconds_;
    bool drawn_ = false;
    pcsim::Clocks last_drawn_ = 0;
};

}  // namespace tools
