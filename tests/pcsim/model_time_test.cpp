// Model time under threads: a clock thread moves it on in long steps while the foreground
// reprograms the timer inside cli/sti and a third thread watches it. Time must never run
// backwards, a cli section must see it stand still, and every tick must come at or after the
// time already shown.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "pcsim/machine.h"

namespace {

using pcsim::Clocks;
using pcsim::Machine;

// The idle real-time batch: 1/100 s of timer clocks.
constexpr Clocks clock_thread_step = 11'931;

void program_divisor(Machine& machine, std::uint8_t low, std::uint8_t high) {
    machine.out8(pcsim::ports::timer_control, 0x34);
    machine.out8(pcsim::ports::timer0_data, low);
    machine.out8(pcsim::ports::timer0_data, high);
}

struct Readings {
    std::uint64_t falls = 0;
    Clocks worst_fall = 0;
    void see(Clocks before, Clocks after) {
        if (after >= before) return;
        ++falls;
        worst_fall = std::max(worst_fall, before - after);
    }
};

TEST(ModelTime, NeverRunsBackwardsWhileTheForegroundReprogramsTheTimer) {
    Machine machine;
    // The latest time the watcher has seen.
    std::atomic<Clocks> shown{0};
    // Every tick ends its interrupt and notes whether it came before the time already shown.
    Readings tick_times;
    const pcsim::FarPtr handler =
        machine.vectors().add_native("watching tick", [&](pcsim::InterruptFrame&) {
            tick_times.see(shown.load(), machine.now());
            machine.out8(pcsim::ports::pic_command, 0x20);
        });
    machine.dos().set_vector(0x08, handler);
    machine.cpu().set_threaded(true);

    std::atomic<bool> stopping{false};
    std::thread clock_thread([&] {
        Clocks target = machine.now();
        while (!stopping.load()) {
            target += clock_thread_step;
            machine.advance_to(target);
            std::this_thread::yield();
        }
    });
    Readings watched;
    std::thread watcher([&] {
        Clocks seen = machine.now();
        while (!stopping.load()) {
            const Clocks now = machine.now();
            watched.see(seen, now);
            seen = std::max(seen, now);
            shown.store(seen);
            std::this_thread::yield();
        }
    });

    // The sample rate and the standard rate in turn, as a driver's start and stop set them.
    // The run lasts until both sides have done enough work to interleave, however slowly a
    // loaded machine runs the threads; the deadline only keeps a stuck run from hanging.
    constexpr std::uint64_t wanted_sections = 5'000;
    constexpr std::uint64_t wanted_ticks = 100;
    std::uint64_t moved_inside_cli = 0;
    std::uint64_t sections = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while ((sections < wanted_sections || machine.timer_interrupts() < wanted_ticks) &&
           std::chrono::steady_clock::now() < give_up) {
        machine.cpu().cli();
        const Clocks at_cli = machine.now();
        if (sections % 2 == 0) {
            program_divisor(machine, 0x48, 0x00);
        } else {
            program_divisor(machine, 0x00, 0x00);
        }
        std::this_thread::yield();
        const Clocks at_sti = machine.now();
        machine.cpu().sti();
        moved_inside_cli += at_sti != at_cli ? 1 : 0;
        ++sections;
    }
    stopping.store(true);
    clock_thread.join();
    watcher.join();
    machine.cpu().set_threaded(false);

    EXPECT_GE(sections, wanted_sections);
    EXPECT_GE(machine.timer_interrupts(), wanted_ticks);
    EXPECT_EQ(watched.falls, 0u) << "worst fall " << watched.worst_fall << " clocks";
    EXPECT_EQ(tick_times.falls, 0u) << "worst fall " << tick_times.worst_fall << " clocks";
    EXPECT_EQ(moved_inside_cli, 0u) << "model time moved inside a cli section";
    EXPECT_TRUE(machine.faults().empty()) << machine.faults().front();
}

}  // namespace
