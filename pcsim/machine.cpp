// The PC model's machine: port decoding, timer interrupt delivery and foreground waits.
#include "pcsim/machine.h"

#include <algorithm>

#include "pcsim/program_exit.h"

namespace pcsim {

Machine::Machine(const MachineConfig& config)
    : cpu_(config.processor),
      vectors_(memory_),
      keyboard_(memory_),
      video_(memory_),
      manual_clock_(*this),
      clock_(&manual_clock_),
      next_timer_interrupt_(Pit::standard_divisor) {
    bios_ = std::make_unique<Bios>(*this);
    dos_ = std::make_unique<Dos>(*this, config.free_kb, config.program_name);
    for (int row = 0; row < Video::rows; ++row) {
        for (int column = 0; column < Video::columns; ++column)
            video_.set_cell(row, column, ' ', 0x07);
    }
}

Machine::~Machine() = default;

std::uint8_t Machine::read_other_port(std::uint16_t port) {
    if (port == ports::pic_mask) return pic_.mask();
    if (auto com = SerialPorts::modem_status_index(port))
        return serial_ports_.read_modem_status(*com, now());
    return 0xFF;  // nothing answers: the bus floats high
}

void Machine::write_other_port(std::uint16_t port, std::uint8_t value) {
    switch (port) {
        case ports::pic_mask:
            pic_.write_mask(value);
            break;
        case ports::timer_control:
            pit_.write_control(value);
            break;
        case ports::timer0_data:
            // Writing a new count restarts the period (mode 2 after its control word).
            if (pit_.write_counter0(value)) next_timer_interrupt_ = now() + pit_.divisor();
            break;
        default:
            break;
    }
}

// The fault reports build their messages apart from the interrupt path, which stays small.
void Machine::fault_no_code(std::uint8_t number) {
    fault("INT " + std::to_string(number) + " leads to no code");
}

void Machine::fault_no_end_of_interrupt() {
    fault("timer interrupt handler " + vectors_.name_of(vectors_.get(Bios::timer_vector)) +
          " neither sent end of interrupt nor chained");
}

void Machine::fault_end_of_interrupt_not_in_service() {
    const std::string sender =
        cpu_.in_interrupt()
            ? "timer interrupt handler " + vectors_.name_of(vectors_.get(Bios::timer_vector))
            : std::string("the foreground");
    fault(sender + " sent an end of interrupt with no interrupt in service");
}

void Machine::fault_no_code_at(FarPtr handler) {
    fault("chain to " + std::to_string(handler.segment) + ":" + std::to_string(handler.offset) +
          ", which holds no code");
}

// Model time moves only under the interrupt lock. A foreground cli section therefore sees it
// stand still, and a timer count written inside one schedules the next interrupt from the time
// that holds for the rest of this step, never from one that the step then moves past.
void Machine::advance_to(Clocks target) {
    for (;;) {
        auto hold = cpu_.hold_off_foreground();
        if (next_timer_interrupt_ > target) {
            move_time_forward_to(target);
            return;
        }
        move_time_forward_to(next_timer_interrupt_);
        next_timer_interrupt_ += pit_.divisor();
        raise_timer_interrupt();
    }
}

void Machine::move_time_forward_to(Clocks when) {
    if (when > now()) now_.store(when, std::memory_order_release);
}

void Machine::raise_timer_interrupt() {
    if (pic_.irq0_masked() || pic_.irq0_in_service()) return;
    // With the manual clock the foreground may be inside a disabled section on this very
    // thread: the request then waits for its sti, as the PC's request line does.
    if (!cpu_.threaded() && !cpu_.in_interrupt() && !cpu_.foreground_interrupts_enabled()) {
        cpu_.set_deliver_on_sti([this] { deliver_timer_interrupt(); });
        return;
    }
    deliver_timer_interrupt();
}

void Machine::deliver_timer_interrupt() {
    pic_.acknowledge_irq0();
    // Interrupts are delivered one at a time (under the interrupt lock when a clock thread
    // runs), so a plain increment is enough; readers on other threads only need the value.
    timer_interrupts_.store(timer_interrupts_.load(std::memory_order_relaxed) + 1,
                            std::memory_order_relaxed);
    cpu_.run_as_interrupt([this] {
        InterruptFrame frame;
        software_interrupt(Bios::timer_vector, frame);
    });
    if (pic_.irq0_in_service()) {
        fault_no_end_of_interrupt();
        (void)pic_.write_command(Pic::non_specific_eoi);
    }
}

bool Machine::may_wait(Clocks limit) {
    if (!cpu_.in_interrupt() && !cpu_.foreground_interrupts_enabled()) {
        fault("the foreground waited with interrupts disabled");
        throw ProgramExit{fault_exit_status};
    }
    if (cpu_.in_interrupt()) {
        fault("an interrupt handler waited for time to pass");
        return false;
    }
    if (console_ != nullptr) console_->video_changed(*this);
    if (limit == Clock::no_limit) {
        clock_->foreground_waits();
    } else {
        clock_->foreground_waits_until(limit);
    }
    return true;
}

bool Machine::idle(Clocks max_wait) {
    return idle_after(clock_->changes(), max_wait);
}

bool Machine::idle_after(std::uint64_t seen, Clocks max_wait) {
    const Clocks start = now();
    const Clocks limit = max_wait > Clock::no_limit - start ? Clock::no_limit : start + max_wait;
    if (!may_wait(limit)) return false;
    clock_->idle_after(seen, limit);
    check_break();
    return true;
}

void Machine::sleep_ms(std::uint32_t ms) {
    const Clocks deadline = now() + clocks_from_ms(ms);
    // The bound of a rest only keeps a stalled clock from holding the program past the sleep:
    // it lasts the sleep and a stalled sound device's wait more.
    constexpr int stall_ms = 500;
    while (now() < deadline) {
        poll_console();
        if (!may_wait()) return;
        // Read once: the clock thread moves time on meanwhile, and a second look past the
        // deadline would make what is left wrap round to a wait of days.
        const Clocks at = now();
        if (at >= deadline) break;
        const std::uint64_t left_ns = nanoseconds_from_clocks(deadline - at);
        const int left_ms =
            static_cast<int>(std::min<std::uint64_t>((left_ns + 999'999) / 1'000'000, 1 << 30));
        if (clock_->real_time() && console_ != nullptr) {
            // The console wakes at a key and when the screen is due to be drawn again (its
            // refresh rate may have held back what the program drew just before the sleep).
            console_->pump_input(*this, left_ms);
        } else {
            clock_->rest_until(deadline, left_ms + stall_ms, -1);
        }
    }
    poll_console();
}

void Machine::poll_console() {
    if (console_ != nullptr) console_->pump_input(*this, 0);
    check_break();
}

void Machine::wait_for_input(int max_ms) {
    if (console_ != nullptr) console_->video_changed(*this);
    clock_->foreground_waits();
    if (clock_->real_time() && console_ != nullptr) {
        console_->pump_input(*this, max_ms);
        check_break();
    } else {
        idle(max_ms < 0 ? until_next_change : clocks_from_ms(static_cast<std::uint64_t>(max_ms)));
        poll_console();
    }
}

void Machine::check_break() {
    if (cpu_.in_interrupt()) return;
    if (break_pending_.exchange(false, std::memory_order_relaxed)) dos_->handle_break();
}

void Machine::fault(std::string what) {
    std::lock_guard lock(faults_mutex_);
    faults_.push_back(std::move(what));
}

std::vector<std::string> Machine::faults() const {
    std::lock_guard lock(faults_mutex_);
    return faults_;
}

void Machine::set_port_log(bool enabled) {
    port_log_enabled_.store(enabled, std::memory_order_relaxed);
}

std::vector<PortAccess> Machine::port_log() const {
    std::lock_guard lock(port_log_mutex_);
    return port_log_;
}

void Machine::clear_port_log() {
    std::lock_guard lock(port_log_mutex_);
    port_log_.clear();
}

void Machine::log_port(std::uint16_t port, std::uint8_t value, bool write) {
    std::lock_guard lock(port_log_mutex_);
    port_log_.push_back({now(), port, value, write});
}

}  // namespace pcsim
