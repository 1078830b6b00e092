// One PC: memory, processor, interrupt vectors, timer, interrupt controller, speaker port,
// serial ports, BIOS, DOS and the text screen, with the clock that moves its time. Programs
// reach everything through it; the host side connects it to this computer.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pcsim/bios.h"
#include "pcsim/clock.h"
#include "pcsim/cpu.h"
#include "pcsim/dos.h"
#include "pcsim/host_links.h"
#include "pcsim/keyboard.h"
#include "pcsim/memory.h"
#include "pcsim/pic.h"
#include "pcsim/pit.h"
#include "pcsim/serial_ports.h"
#include "pcsim/speaker_port.h"
#include "pcsim/types.h"
#include "pcsim/vectors.h"
#include "pcsim/video.h"

namespace pcsim {

struct MachineConfig {
    ProcessorClass processor = ProcessorClass::i80286;
    unsigned free_kb = 600;
    // The program the machine runs, after which DOS names the files a save leaves beside the
    // user's and the folder it keeps its state in. A machine that is not told names them after
    // the model itself.
    std::string program_name = "pcsim";
};

// I/O ports the model decodes.
namespace ports {
constexpr std::uint16_t pic_command = 0x20;
constexpr std::uint16_t pic_mask = 0x21;
constexpr std::uint16_t timer0_data = 0x40;
constexpr std::uint16_t timer2_data = 0x42;
constexpr std::uint16_t timer_control = 0x43;
constexpr std::uint16_t system_control = 0x61;
}  // namespace ports

struct PortAccess {
    Clocks when;
    std::uint16_t port;
    std::uint8_t value;
    bool write;
    friend bool operator==(const PortAccess&, const PortAccess&) = default;
};

class Machine {
  public:
    explicit Machine(const MachineConfig& config = {});
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    Memory& memory() { return memory_; }
    Cpu& cpu() { return cpu_; }
    Vectors& vectors() { return vectors_; }
    Keyboard& keyboard() { return keyboard_; }
    Video& video() { return video_; }
    Bios& bios() { return *bios_; }
    Dos& dos() { return *dos_; }
    SerialPorts& serial_ports() { return serial_ports_; }
    SpeakerPort& speaker() { return speaker_; }
    const Pit& timer() const { return pit_; }
    const Pic& interrupt_controller() const { return pic_; }

    // Port I/O. A foreground access is atomic with respect to the timer interrupt.
    std::uint8_t in8(std::uint16_t port) {
        Cpu::OperationGuard guard(cpu_);
        const std::uint8_t value = read_port(port);
        if (port_log_enabled_.load(std::memory_order_relaxed)) log_port(port, value, false);
        return value;
    }
    void out8(std::uint16_t port, std::uint8_t value) {
        Cpu::OperationGuard guard(cpu_);
        if (port_log_enabled_.load(std::memory_order_relaxed)) log_port(port, value, true);
        write_port(port, value);
    }

    // A software interrupt (INT n) from the running context.
    void software_interrupt(std::uint8_t number, InterruptFrame& frame) {
        if (!vectors_.interrupt(number, frame)) fault_no_code(number);
    }
    // Jumps to a saved handler with the interrupt's state unchanged, as a far jump through a
    // saved vector does; the handler then ends the interrupt itself.
    void chain(FarPtr handler, InterruptFrame& frame) {
        if (!vectors_.call(handler, frame)) fault_no_code_at(handler);
    }

    // Model time. It never decreases. With a clock thread it also stands still while the
    // foreground has interrupts disabled, since the thread moves it only under the interrupt
    // lock.
    Clocks now() const { return now_.load(std::memory_order_acquire); }
    // The time at which IRQ 0 next comes due.
    Clocks next_timer_interrupt() {
        auto hold = cpu_.hold_off_foreground();
        return next_timer_interrupt_;
    }
    // Moves model time to `target`, delivering each timer interrupt that falls due. Called by
    // the clocks only: the manual clock on the foreground, the real-time clock on its thread.
    void advance_to(Clocks target);
    std::uint64_t timer_interrupts() const {
        return timer_interrupts_.load(std::memory_order_relaxed);
    }

    void set_clock(Clock* clock) { clock_ = clock ? clock : &manual_clock_; }
    Clock& clock() { return *clock_; }
    ManualClock& manual_clock() { return manual_clock_; }
    void set_console(HostConsole* console) { console_ = console; }
    // The descriptor the console's keys arrive on now, or -1.
    int console_input_descriptor() {
        return console_ != nullptr ? console_->input_descriptor() : -1;
    }

    // Foreground waits. Each lets model time pass (a test's manual clock jumps ahead, the
    // real-time clock sleeps), shows the screen and acts on Ctrl-Break. At interrupt level no
    // time can pass, since the handler holds off the very interrupts that move it: such a wait
    // is a fault, and idle returns false so that the caller gives the wait up.
    //
    // idle() waits for the next change of the model: the real-time clock's next batch, the
    // manual clock's next timer interrupt. Nothing the foreground polls can change sooner, so
    // it wakes once for each change and never in between. With `max_wait` it returns by that
    // much model time at the latest (the real-time clock: where nobody hears the sound, it
    // ends a batch there; a sound device's batches end where the device asks).
    static constexpr Clocks until_next_change = Clock::no_limit;
    bool idle(Clocks max_wait = until_next_change);
    template <typename Condition>
    void wait_while(Condition condition) {
        for (;;) {
            const std::uint64_t seen = clock_->changes();
            if (!condition()) return;
            if (!idle_after(seen)) return;
        }
    }
    // Lets `ms` of model time pass, taking the keys typed meanwhile as they come.
    void sleep_ms(std::uint32_t ms);
    // Takes what the user typed into the keyboard buffer, without waiting.
    void poll_console();
    // Waits a moment (at most about `max_ms`) for the user to type something; with
    // until_something_happens, until a key or whatever else the console and clock wake it for
    // (on the manual clock: until the next timer interrupt).
    static constexpr int until_something_happens = -1;
    void wait_for_input(int max_ms = 1);

    // Ctrl-Break from the host (safe from a signal handler); DOS acts on it at its next call.
    void raise_break() { break_pending_.store(true, std::memory_order_relaxed); }
    void check_break();

    // Something a correct PC program never does (a handler that leaves IRQ 0 in service or
    // ends an interrupt that is not in service, a jump to no code, a wait with interrupts
    // disabled or at interrupt level). Tests assert there are none.
    void fault(std::string what);
    std::vector<std::string> faults() const;

    void set_port_log(bool enabled);
    std::vector<PortAccess> port_log() const;
    void clear_port_log();

  private:
    // The checks and the screen before any wait (that ends at model time `limit` at the
    // latest); false at interrupt level.
    bool may_wait(Clocks limit = Clock::no_limit);
    // idle() until the next change after the clock's count of changes was `seen`.
    bool idle_after(std::uint64_t seen, Clocks max_wait = until_next_change);
    void log_port(std::uint16_t port, std::uint8_t value, bool write);
    // The port decoding; the timer interrupt's ports (61h, 20h) come first.
    std::uint8_t read_port(std::uint16_t port) {
        if (port == ports::system_control) return speaker_.read();
        return read_other_port(port);
    }
    void write_port(std::uint16_t port, std::uint8_t value) {
        if (port == ports::system_control) {
            speaker_.write(value, now());
        } else if (port == ports::pic_command) {
            if (!pic_.write_command(value)) fault_end_of_interrupt_not_in_service();
        } else {
            write_other_port(port, value);
        }
    }
    std::uint8_t read_other_port(std::uint16_t port);
    void write_other_port(std::uint16_t port, std::uint8_t value);
    void fault_no_code_at(FarPtr handler);
    void fault_no_code(std::uint8_t number);
    void fault_no_end_of_interrupt();
    void fault_end_of_interrupt_not_in_service();
    // Called with the interrupt lock held; model time never decreases.
    void move_time_forward_to(Clocks when);
    void raise_timer_interrupt();
    void deliver_timer_interrupt();

    Memory memory_;
    Cpu cpu_;
    Vectors vectors_;
    Pit pit_;
    Pic pic_;
    SpeakerPort speaker_;
    SerialPorts serial_ports_;
    Keyboard keyboard_;
    Video video_;
    std::unique_ptr<Bios> bios_;
    std::unique_ptr<Dos> dos_;

    ManualClock manual_clock_;
    Clock* clock_;
    HostConsole* console_ = nullptr;

    std::atomic<Clocks> now_{0};
    Clocks next_timer_interrupt_;  // guarded by the interrupt lock
    std::atomic<std::uint64_t> timer_interrupts_{0};
    std::atomic<bool> break_pending_{false};

    mutable std::mutex faults_mutex_;
    std::vector<std::string> faults_;
    std::atomic<bool> port_log_enabled_{false};
    mutable std::mutex port_log_mutex_;
    std::vector<PortAccess> port_log_;
};

}  // namespace pcsim
