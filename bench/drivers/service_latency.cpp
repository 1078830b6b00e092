// Measures how long after the event it waits for the streaming services of the voice drivers
// return, in real time, with the tick on the real-time clock thread: play_service waits for a
// byte to be played, rec_service for a byte to be complete. A PC returns within 8 sample ticks
// (0.48 ms) of the event; here the tick runs in short batches on another thread, so the figures
// are taken twice: from the moment the clock thread ran the tick that completed the byte, and
// from the moment that tick stands for in real time (its model time). The distribution and
// the share of calls within 8 ticks are printed for each service.
//
// Run: bench_service_latency [seconds per service]   (default 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "drivers/playback_driver.h"
#include "drivers/record_driver.h"
#include "host/realtime/realtime_clock.h"
#include "pcsim/machine.h"

namespace {

using WallClock = std::chrono::steady_clock;
using pcsim::Clocks;

constexpr Clocks sample_period = 72;
constexpr double sample_period_us = 72e6 / static_cast<double>(pcsim::timer_input_hz);
constexpr std::uint32_t ring_size = 8192;

class NoOutput final : public host::BatchOutput {
  public:
    void render_until(Clocks) override {}
    void flush() override {}
    bool paces() const override { return false; }
};

// Sits in front of the driver's tick handler and notes, for every tick, its model time and the
// wall time at which the clock thread ran it. Read only after the clock thread has stopped.
class TickTimes {
  public:
    TickTimes(pcsim::Machine& machine, std::size_t capacity) : machine_(machine) {
        ticks_.reserve(capacity);
    }
    void hook_in_front_of(pcsim::FarPtr driver_tick) {
        const pcsim::FarPtr hook =
            machine_.vectors().add_native("tick timing hook", [this, driver_tick](auto& frame) {
                if (ticks_.size() < ticks_.capacity())
                    ticks_.push_back({machine_.now(), WallClock::now()});
                machine_.chain(driver_tick, frame);
            });
        machine_.dos().set_vector(0x08, hook);
    }
    // When the clock thread ran the tick of model time `at`, if it was seen.
    const WallClock::time_point* ran_at(Clocks at) const {
        const auto found = std::lower_bound(ticks_.begin(), ticks_.end(), at,
                                            [](const Tick& t, Clocks c) { return t.model < c; });
        return found != ticks_.end() && found->model == at ? &found->wall : nullptr;
    }

  private:
    struct Tick {
        Clocks model;
        WallClock::time_point wall;
    };
    pcsim::Machine& machine_;
    std::vector<Tick> ticks_;
};

// One service call: the byte count just before it, and the moment it returned.
struct Call {
    std::uint32_t bytes_before;
    WallClock::time_point returned;
};

struct Latencies {
    std::vector<double> after_tick_ran_us;
    std::vector<double> after_tick_time_us;
};

// The first sample tick of the run: one period after the clock start's count was written.
Clocks first_sample_tick(const pcsim::Machine& machine) {
    bool low_byte_seen = false;
    for (const auto& access : machine.port_log()) {
        if (!access.write || access.port != pcsim::ports::timer0_data) continue;
        if (low_byte_seen && access.value == 0x00) return access.when + sample_period;
        low_byte_seen = access.value == sample_period;
    }
    return 0;
}

class Run {
  public:
    explicit Run(double seconds)
        : ticks_(machine_, static_cast<std::size_t>(seconds * 17'000) + 10'000),
          clock_(machine_, output_) {
        const auto segment = machine_.dos().allocate(ring_size / 16);
        if (segment) ring_ = {*segment, 0};
    }
    pcsim::Machine& machine() { return machine_; }
    pcsim::FarPtr ring() const { return ring_; }

    void start(pcsim::FarPtr driver_tick) {
        ticks_.hook_in_front_of(driver_tick);
        start_model_ = machine_.now();
        start_wall_ = WallClock::now();
        clock_.start();
        machine_.set_port_log(true);
    }
    // Called right after the driver's start.
    void started() {
        machine_.set_port_log(false);
        first_tick_ = first_sample_tick(machine_);
    }
    void stop() { clock_.stop(); }

    // The byte after `bytes_before` completes on the tick 8 × (bytes_before + 1) of the run.
    Latencies latencies(const std::vector<Call>& calls) const {
        Latencies out;
        for (const Call& call : calls) {
            const Clocks event =
                first_tick_ + sample_period * (8 * (Clocks{call.bytes_before} + 1) - 1);
            const WallClock::time_point* ran = ticks_.ran_at(event);
            if (ran == nullptr) continue;
            out.after_tick_ran_us.push_back(micros(call.returned - *ran));
            out.after_tick_time_us.push_back(micros(call.returned - wall_time_of(event)));
        }
        return out;
    }

  private:
    static double micros(WallClock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count();
    }
    WallClock::time_point wall_time_of(Clocks model) const {
        const auto ns = static_cast<std::int64_t>((model - start_model_) * 1'000'000'000 /
                                                  pcsim::timer_input_hz);
        return start_wall_ + std::chrono::nanoseconds(ns);
    }

    pcsim::Machine machine_;
    TickTimes ticks_;
    NoOutput output_;
    host::RealTimeClock clock_;
    pcsim::FarPtr ring_;
    Clocks start_model_ = 0;
    WallClock::time_point start_wall_;
    Clocks first_tick_ = 0;
};

double percentile(std::vector<double> values, double fraction) {
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at),
                     values.end());
    return values[at];
}

void print_row(const char* what, const std::vector<double>& us) {
    if (us.empty()) {
        std::printf("  %-26s no calls measured\n", what);
        return;
    }
    const double allowed_us = 8 * sample_period_us;
    const auto within =
        std::count_if(us.begin(), us.end(), [&](double v) { return v <= allowed_us; });
    const double p50 = percentile(us, 0.5);
    const double p99 = percentile(us, 0.99);
    const double worst = *std::max_element(us.begin(), us.end());
    std::printf(
        "  %-26s median %8.1f us (%5.1f ticks)  99th %8.1f us (%5.1f ticks)  max %8.1f us  "
        "within 8 ticks %5.1f %%\n",
        what, p50, p50 / sample_period_us, p99, p99 / sample_period_us, worst,
        100.0 * static_cast<double>(within) / static_cast<double>(us.size()));
}

void report(const char* service, const Latencies& latencies) {
    std::printf("%s: %zu calls that waited for a byte\n", service,
                latencies.after_tick_ran_us.size());
    print_row("after the tick ran", latencies.after_tick_ran_us);
    print_row("after the tick's own time", latencies.after_tick_time_us);
}

// clipplay's loop: play_status, then play_service, until the playback ends.
bool measure_playback(double seconds) {
    Run run(seconds);
    pcsim::Machine& machine = run.machine();
    const auto bytes = static_cast<std::uint32_t>(seconds * 2072);
    const char* path = "/dev/zero";  // any data will do; only the timing is measured
    const auto file = machine.dos().open(path, pcsim::OpenAccess::read);
    if (!file.ok() || run.ring().is_null()) return false;
    drivers::PlaybackDriver driver(machine);
    driver.play_install();
    run.start(driver.tick_handler());
    if (driver.play_start(run.ring(), ring_size, 1, file.value, bytes, 0) != 0) return false;
    run.started();
    std::vector<Call> calls;
    calls.reserve(bytes + 16);
    std::uint32_t played = 0;
    std::uint32_t position = 0;
    while (driver.play_status(played, position) != 0) {
        if (driver.play_service() != 0) return false;
        if (driver.active() && calls.size() < calls.capacity())
            calls.push_back({played, WallClock::now()});
    }
    driver.play_remove();
    run.stop();
    report("play_service (streaming, 8,192-byte ring)", run.latencies(calls));
    return true;
}

// A streaming recording's loop: rec_service, letting time pass when nothing is complete yet.
bool measure_recording(double seconds) {
    Run run(seconds);
    pcsim::Machine& machine = run.machine();
    const auto file = machine.dos().open("/dev/null", pcsim::OpenAccess::write);
    if (!file.ok() || run.ring().is_null()) return false;
    drivers::RecordDriver driver(machine);
    driver.rec_install();
    run.start(driver.tick_handler());
    if (driver.rec_start(run.ring(), ring_size, 1, file.value, 1, 0) != 0) return false;
    run.started();
    const auto bytes = static_cast<std::uint32_t>(seconds * 2072);
    std::vector<Call> calls;
    calls.reserve(bytes + 16);
    std::uint32_t recorded = 0;
    std::uint32_t position = 0;
    while (driver.rec_status(recorded, position), recorded < bytes) {
        const std::uint16_t result = driver.rec_service();
        if (result == 2) return false;
        if (result == 1) {
            machine.idle();
        } else if (calls.size() < calls.capacity()) {
            calls.push_back({recorded, WallClock::now()});
        }
    }
    driver.rec_stop();
    driver.rec_remove();
    run.stop();
    report("rec_service (streaming, 8,192-byte ring)", run.latencies(calls));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: bench_service_latency [seconds per service]\n");
        return 1;
    }
    std::printf("8 sample ticks = %.1f us\n", 8 * sample_period_us);
    if (!measure_playback(seconds) || !measure_recording(seconds)) {
        std::fprintf(stderr, "bench_service_latency: a driver call failed\n");
        return 1;
    }
    return 0;
}
