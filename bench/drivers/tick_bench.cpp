// Ticks per second on the manual clock: the BIOS timer service alone at the sample rate, and
// each driver's tick handler while its clock runs, both as the machine delivers the interrupt
// and called directly. One real-time second of sound is 16,572 ticks.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "drivers/playback_driver.h"
#include "drivers/record_driver.h"
#include "pcsim/machine.h"

namespace {

using pcsim::FarPtr;
using pcsim::Machine;

// A batch of 4,096 ticks is 512 bytes of sound, about a quarter of a second in real time.
constexpr std::uint64_t ticks_per_iteration = 4096;
constexpr std::uint32_t region_size = 0x10000;  // 524,288 ticks of sound

// Alternating samples, so that the speaker line changes on many ticks.
class AlternatingCts final : public pcsim::CtsSource {
  public:
    // The level follows the number of reads, not the time passed in. Testing bit 1 of the count
    // holds each level for two reads: reads 1 to 6 give low, high, high, low, low, high.
    bool cts_at(pcsim::Clocks) override { return (++reads_ & 2) != 0; }

  private:
    std::uint32_t reads_ = 0;
};

FarPtr allocate_region(Machine& machine) {
    const FarPtr region{*machine.dos().allocate(region_size / 16), 0};
    for (std::uint32_t i = 0; i < region_size; ++i) {
        // 37 is odd, so the low byte takes all 256 values before it repeats (0, 37, 74 ... 222,
        // 3), which varies the bit patterns played.
        machine.memory().write8(pcsim::region_address(region, i),
                                static_cast<std::uint8_t>(i * 37));
    }
    return region;
}

void set_sample_rate(Machine& machine) {
    // The control word selects counter 0, low byte then high byte, so the order of the data writes
    // matters: 0x48, then 0x00, for a count of 72.
    machine.out8(pcsim::ports::timer_control, 0x34);
    machine.out8(pcsim::ports::timer0_data, 0x48);
    machine.out8(pcsim::ports::timer0_data, 0x00);
}

void report(benchmark::State& state, std::uint64_t ticks) {
    state.SetItemsProcessed(static_cast<std::int64_t>(ticks));
    // The rate flag divides by the elapsed time, so callers pass the ticks of the whole run, not
    // of one iteration.
    state.counters["ticks_per_s"] =
        benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate);
}

void BM_Delivered_BiosOnly(benchmark::State& state) {
    Machine machine;
    set_sample_rate(machine);
    std::uint64_t ticks = 0;
    for (auto _ : state) {
        machine.manual_clock().step_ticks(ticks_per_iteration);
        ticks += ticks_per_iteration;
    }
    report(state, ticks);
}

void BM_Delivered_Playback(benchmark::State& state) {
    Machine machine;
    drivers::PlaybackDriver driver(machine);
    const FarPtr region = allocate_region(machine);
    driver.play_install();
    std::uint64_t ticks = 0;
    for (auto _ : state) {
        // In mode 0 with a length equal to the region, playback stops by itself after one pass,
        // 524,288 / 4,096 = 128 iterations. Starting it again keeps later iterations from timing a
        // stopped driver.
        if (!driver.active()) driver.play_start(region, region_size, 0, 0, region_size, 0);
        machine.manual_clock().step_ticks(ticks_per_iteration);
        ticks += ticks_per_iteration;
    }
    report(state, ticks);
}

void BM_Delivered_Record(benchmark::State& state) {
    Machine machine;
    AlternatingCts digitizer;
    machine.serial_ports().connect(0, &digitizer);
    drivers::RecordDriver driver(machine);
    const FarPtr region = allocate_region(machine);
    driver.rec_install();
    // Started once, ahead of the timed loop, which then holds nothing but the stepping of the
    // clock.
    driver.rec_start(region, region_size, 0, 0, 1, 0);
    std::uint64_t ticks = 0;
    for (auto _ : state) {
        machine.manual_clock().step_ticks(ticks_per_iteration);
        ticks += ticks_per_iteration;
    }
    report(state, ticks);
}

// The handlers alone, called as the interrupt would call them, without the clock and the
// vector dispatch around them.
void BM_HandlerOnly_Playback(benchmark::State& state) {
    Machine machine;
    drivers::PlaybackDriver driver(machine);
    const FarPtr region = allocate_region(machine);
    driver.play_install();
    std::uint64_t ticks = 0;
    pcsim::InterruptFrame frame;
    for (auto _ : state) {
        if (!driver.active()) driver.play_start(region, region_size, 0, 0, region_size, 0);
        // One interrupt context covers the whole batch, so its cost is spread over 4,096 handler
        // calls. The loop does not step the manual clock; these direct calls move the playback on.
        machine.cpu().run_as_interrupt([&] {
            for (std::uint64_t i = 0; i < ticks_per_iteration; ++i) driver.play_tick(frame);
        });
        ticks += ticks_per_iteration;
    }
    report(state, ticks);
}

void BM_HandlerOnly_Record(benchmark::State& state) {
    Machine machine;
    AlternatingCts digitizer;
    machine.serial_ports().connect(0, &digitizer);
    drivers::RecordDriver driver(machine);
    const FarPtr region = allocate_region(machine);
    driver.rec_install();
    driver.rec_start(region, region_size, 0, 0, 1, 0);
    std::uint64_t ticks = 0;
    pcsim::InterruptFrame frame;
    for (auto _ : state) {
        machine.cpu().run_as_interrupt([&] {
            for (std::uint64_t i = 0; i < ticks_per_iteration; ++i) driver.rec_tick(frame);
        });
        ticks += ticks_per_iteration;
    }
    report(state, ticks);
}

// For one driver, the time per tick of the delivered case less that of the handler-only case is
// roughly the cost of the clock and the dispatch.
BENCHMARK(BM_Delivered_BiosOnly);
BENCHMARK(BM_Delivered_Playback);
BENCHMARK(BM_Delivered_Record);
BENCHMARK(BM_HandlerOnly_Playback);
BENCHMARK(BM_HandlerOnly_Record);

}  // namespace

BENCHMARK_MAIN();
