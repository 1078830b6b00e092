// The sample clock and interrupt hookup that each voice driver carries: timer channel 0 at
// divisor 72, the INT 08h tick handler that keeps the system tick alive, the Ctrl-Break exit
// through INT 23h, install and remove, and the processor test. One instance per driver.
#pragma once

#include <atomic>
#include <cstdint>

#include "drivers/shared_position.h"
#include "pcsim/machine.h"

namespace drivers {

// Ports, bytes and counts of the sample clock.
namespace sample_clock {
constexpr std::uint8_t timer_vector = 0x08;
constexpr std::uint8_t break_vector = 0x23;
// Channel 0, low byte then high byte, mode 2 (rate generator).
constexpr std::uint8_t channel0_mode2 = 0x34;
// 1,193,182 / 72 = 16,571.97 samples per second.
constexpr std::uint8_t sample_divisor_low = 0x48;
constexpr std::uint8_t sample_divisor_high = 0x00;
// A divisor of 0 is counted as 65,536: the standard 18.2 ticks per second.
constexpr std::uint8_t standard_divisor_byte = 0x00;
constexpr std::uint8_t end_of_interrupt = 0x20;
// 910 sample ticks take 65,520 timer clocks against the 65,536 of one standard tick, so passing
// every 910th tick on keeps the time of day and INT 1Ch at 18.2 per second.
constexpr std::uint16_t ticks_per_system_tick = 910;
constexpr std::uint8_t bits_per_byte = 8;
}  // namespace sample_clock

// Results of install and remove, the same for both drivers.
namespace clock_result {
constexpr std::uint16_t installed = 0;
constexpr std::uint16_t already_installed = 1;
constexpr std::uint16_t processor_too_old = 2;
constexpr std::uint16_t removed = 0;
constexpr std::uint16_t not_installed = 1;
}  // namespace clock_result

// `Driver` supplies, all called with interrupts disabled from the tick handler or clock_stop:
//   void sample_step(std::uint8_t bit_index);  moves one sample of the byte at its position
//   void byte_step();                          the byte is complete: moves the position on
//   void clock_stopped();                      clock_stop has just cleared `active`
//   static constexpr const char* tick_name, break_name;  handler names for fault reports
//
// The state fields are public so that the owning driver, which keeps this object private, can
// read them on its fast paths; nobody else sees them.
template <typename Driver>
class SampleClock {
  public:
    // Registers the tick and break handlers once; install only points the vectors at them, so
    // the handler table never changes while the clock thread may be reading it.
    SampleClock(pcsim::Machine& machine, Driver& driver)
        : machine_(machine),
          driver_(driver),
          tick_handler_(machine.vectors().add_native(
              Driver::tick_name, [this](pcsim::InterruptFrame& frame) { tick(frame); })),
          break_handler_(machine.vectors().add_native(
              Driver::break_name, [this](pcsim::InterruptFrame& frame) { break_exit(frame); })) {}

    // A driver that goes away while the machine lives leaves no vector leading to it.
    ~SampleClock() {
        remove();
        if (machine_.dos().get_vector(sample_clock::break_vector) == break_handler_) {
            machine_.dos().set_vector(sample_clock::break_vector,
                                      machine_.dos().default_break_handler());
        }
    }
    SampleClock(const SampleClock&) = delete;
    SampleClock& operator=(const SampleClock&) = delete;

    pcsim::FarPtr tick_handler() const { return tick_handler_; }
    pcsim::FarPtr break_handler() const { return break_handler_; }

    // The 80286 and later store SP as it was before the push; the 8086 family stores it
    // already decremented.
    bool processor_is_80286_or_later() const {
        return machine_.cpu().push_sp() == machine_.cpu().stack_pointer();
    }

    // Hooks INT 23h and INT 08h; the clock does not start.
    std::uint16_t install() {
        if (!processor_is_80286_or_later()) return clock_result::processor_too_old;
        if (installed != 0) return clock_result::already_installed;
        pcsim::Dos& dos = machine_.dos();
        // The previous Ctrl-Break vector is not kept: DOS restores it when the program ends.
        dos.set_vector(sample_clock::break_vector, break_handler_);
        saved_tick_vector.store(dos.get_vector(sample_clock::timer_vector).packed(),
                                std::memory_order_release);
        dos.set_vector(sample_clock::timer_vector, tick_handler_);
        installed = 1;
        return clock_result::installed;
    }

    // Stops the clock and puts back the INT 08h handler found at install. INT 23h stays.
    std::uint16_t remove() {
        if (installed != 1) return clock_result::not_installed;
        clock_stop();
        machine_.dos().set_vector(sample_clock::timer_vector, saved_tick());
        installed = 0;
        return clock_result::removed;
    }

    // Both keep the caller's interrupt state, so the tick handler may call them too.
    void clock_start() {
        pcsim::Cpu& cpu = machine_.cpu();
        const bool interrupts_were_enabled = cpu.save_flags();
        cpu.cli();
        machine_.out8(pcsim::ports::timer_control, sample_clock::channel0_mode2);
        machine_.out8(pcsim::ports::timer0_data, sample_clock::sample_divisor_low);
        machine_.out8(pcsim::ports::timer0_data, sample_clock::sample_divisor_high);
        bit_index = 0;
        tick_countdown = sample_clock::ticks_per_system_tick;
        active.store(1, std::memory_order_release);
        cpu.restore_flags(interrupts_were_enabled);
    }

    // Back to the standard rate, whatever the timer ran at before the program started. Port
    // 61h is left alone, so the speaker line keeps the last sample played.
    void clock_stop() {
        pcsim::Cpu& cpu = machine_.cpu();
        const bool interrupts_were_enabled = cpu.save_flags();
        cpu.cli();
        machine_.out8(pcsim::ports::timer_control, sample_clock::channel0_mode2);
        machine_.out8(pcsim::ports::timer0_data, sample_clock::standard_divisor_byte);
        machine_.out8(pcsim::ports::timer0_data, sample_clock::standard_divisor_byte);
        active.store(0, std::memory_order_release);
        driver_.clock_stopped();
        cpu.restore_flags(interrupts_were_enabled);
    }

    // INT 08h. Runs with interrupts disabled from start to end; no loops, no allocation.
    void tick(pcsim::InterruptFrame& frame) {
        if (active.load(std::memory_order_acquire) == 0) {
            machine_.chain(saved_tick(), frame);
            return;
        }
        driver_.sample_step(bit_index);
        bit_index = static_cast<std::uint8_t>((bit_index + 1) & (sample_clock::bits_per_byte - 1));
        if (bit_index == 0) driver_.byte_step();
        // The countdown runs on the tick that stopped the clock as well.
        if (--tick_countdown != 0) {
            machine_.out8(pcsim::ports::pic_command, sample_clock::end_of_interrupt);
            return;
        }
        tick_countdown = sample_clock::ticks_per_system_tick;
        // The previous handler ends the interrupt itself.
        machine_.chain(saved_tick(), frame);
    }

    // The closing wait of the service procedures: lets time pass while the position is still
    // `from` and the clock runs. It polls without disabling interrupts; the position is one
    // atomic word and `active` one flag.
    void wait_until_moved_on(const SharedPosition& position, pcsim::FarPtr from) {
        machine_.wait_while(
            [&] { return position.load() == from && active.load(std::memory_order_acquire) != 0; });
    }

    // INT 23h: stops and removes the driver, then has DOS end the program (carry set).
    void break_exit(pcsim::InterruptFrame& frame) {
        clock_stop();
        remove();
        frame.carry = true;
    }

    // The state of the clock and hookup.
    std::uint16_t installed = 0;
    std::atomic<std::uint16_t> active{0};  // read by the foreground without protection
    std::uint16_t tick_countdown = 0;
    std::uint8_t bit_index = 0;
    // On the PC this lives in the code segment; here it is one atomic word (packed far
    // address), since a chained tick may read it on the clock thread while install runs.
    std::atomic<std::uint32_t> saved_tick_vector{0};

  private:
    pcsim::FarPtr saved_tick() const {
        return pcsim::FarPtr::unpack(saved_tick_vector.load(std::memory_order_acquire));
    }

    pcsim::Machine& machine_;
    Driver& driver_;
    const pcsim::FarPtr tick_handler_;
    const pcsim::FarPtr break_handler_;
};

}  // namespace drivers
