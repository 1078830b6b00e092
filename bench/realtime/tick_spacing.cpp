// Measures how far behind its moment each sample tick runs while a port whose line holds no
// future (a real serial line) is recorded: the ticks run in batches once their moments have
// passed, so each read comes a few milliseconds late, never early. Prints the 1st, 50th and
// 99th percentiles of that lateness and how many reads came before their moment.
// Run: bench_tick_spacing [seconds]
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

// Stands in for a serial line: it notes how late each read came after its moment.
class TimedCts final : public pcsim::CtsSource {
  public:
    explicit TimedCts(std::size_t capacity) { lateness_us.reserve(capacity); }
    bool cts_at(pcsim::Clocks when) override {
        if (lateness_us.size() >= lateness_us.capacity() || when < tie_clocks_) return false;
        const auto now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                WallClock::now().time_since_epoch())
                                .count();
        const auto moment_ns = tie_ns_ + pcsim::nanoseconds_from_clocks(when - tie_clocks_);
        lateness_us.push_back((static_cast<double>(now_ns) - static_cast<double>(moment_ns)) /
                              1'000.0);
        return false;
    }
    bool needs_per_tick_pacing() const override { return true; }
    void real_time_tied(pcsim::Clocks model_time, std::uint64_t monotonic_ns) override {
        tie_clocks_ = model_time;
        tie_ns_ = monotonic_ns;
    }
    std::vector<double> lateness_us;

  private:
    pcsim::Clocks tie_clocks_ = 0;
    std::uint64_t tie_ns_ = 0;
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
    const pcsim::Clocks end =
        machine.now() + static_cast<pcsim::Clocks>(seconds * pcsim::timer_input_hz);
    machine.wait_while([&] { return machine.now() < end; });
    driver.rec_stop();
    driver.rec_remove();
    clock.stop();

    std::vector<double>& lateness = serial.lateness_us;
    if (lateness.size() < 100) return 1;
    const auto early =
        std::count_if(lateness.begin(), lateness.end(), [](double us) { return us < 0; });
    const double p01 = percentile(lateness, 0.01);
    const double median = percentile(lateness, 0.5);
    const double p99 = percentile(lateness, 0.99);
    std::printf(
        "ticks %zu  late by: 1st percentile %.0f us  median %.0f us  99th percentile %.0f us  "
        "early %td\n",
        lateness.size(), p01, median, p99, early);
    return 0;
}
