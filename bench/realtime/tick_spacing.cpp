// Measures the real-time spacing of the sample ticks while a port whose digitizer needs
// per-tick pacing (a real serial line) is recorded: the median and 99th percentile of the
// intervals against the 60.34 us sample period. Run: bench_tick_spacing [seconds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "drivers/record_driver.h"
#include "host/realtime/realtime_clock.h"
#include "pcsim/machine.h"

namespace {

using WallClock = std::chrono::steady_clock;

// Stands in for a serial line: it only notes when it was read.
class TimedCts final : public pcsim::CtsSource {
  public:
    // Reserving up front keeps reallocation out of the intervals being measured.
    explicit TimedCts(std::size_t capacity) { reads.reserve(capacity); }
    bool cts_at(pcsim::Clocks) override {
        // Once the reserved space is full, further reads go unrecorded rather than growing the
        // vector.
        if (reads.size() < reads.capacity()) reads.push_back(WallClock::now());
        return false;
    }
    bool needs_per_tick_pacing() const override { return true; }
    std::vector<WallClock::time_point> reads;
};

class NoOutput final : public host::BatchOutput {
  public:
    void render_until(pcsim::Clocks) override {}
    void flush() override {}
    bool paces() const override { return false; }
};

// Partly reorders the caller's vector, which does not affect later calls. The vector must not be
// empty. The index is rounded down: of 100 values, 0.5 picks index 49 and 0.99 picks index 98.
double percentile(std::vector<double>& values, double fraction) {
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at),
                     values.end());
    return values[at];
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    pcsim::Machine machine;
    // 17,000 slots a second is a little above the tick rate: 3 s gives 51,000 slots for about
    // 49,716 ticks.
    TimedCts serial(static_cast<std::size_t>(seconds * 17'000));
    machine.serial_ports().connect(0, &serial);
    NoOutput output;
    host::RealTimeClock clock(machine, output);
    drivers::RecordDriver driver(machine);
    const auto segment = machine.dos().allocate(32'768 / 16);
    if (!segment) return 1;

    clock.start();
    driver.rec_install();
    driver.rec_start({*segment, 0}, 32'768, 0, 0, 1, 0);
    // The end is set in model time after the recording has started, so the set-up does not shorten
    // the measured stretch.
    const pcsim::Clocks end =
        machine.now() + static_cast<pcsim::Clocks>(seconds * pcsim::timer_input_hz);
    machine.wait_while([&] { return machine.now() < end; });
    driver.rec_stop();
    driver.rec_remove();
    // The clock is stopped before the noted times are read below, so no tick can still be adding
    // to them.
    clock.stop();

    std::vector<double> intervals_us;
    // Starting at 1 pairs each read with the one before it; with no reads or just one, the loop
    // adds nothing.
    for (std::size_t i = 1; i < serial.reads.size(); ++i) {
        intervals_us.push_back(
            std::chrono::duration<double, std::micro>(serial.reads[i] - serial.reads[i - 1])
                .count());
    }
    // Too few intervals make the run fail instead of printing percentiles that rest on a handful
    // of values.
    if (intervals_us.size() < 100) return 1;
    const double period_us = 72e6 / static_cast<double>(pcsim::timer_input_hz);
    const double median = percentile(intervals_us, 0.5);
    const double p99 = percentile(intervals_us, 0.99);
    const double p01 = percentile(intervals_us, 0.01);
    std::printf(
        "ticks %zu  period %.2f us  median %.2f us  1st percentile %.2f us  99th percentile %.2f "
        "us\n",
        intervals_us.size() + 1, period_us, median, p01, p99);
    return 0;
}
