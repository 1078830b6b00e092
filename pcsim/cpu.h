// The processor as the kit sees it: the interrupt flag with cli, sti and the save and restore
// of flags, and the processor class that the drivers' push-SP test reveals.
//
// The foreground runs on the program's thread; in real use the timer interrupt runs on the
// clock thread. A foreground section with interrupts disabled holds the interrupt lock, so no
// interrupt handler runs during it; a handler runs with the lock held from start to end. With
// the manual clock everything runs on one thread and the lock is not needed: an interrupt that
// comes due while the foreground has interrupts disabled waits, as the PC's interrupt request
// line does, until the foreground enables them.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "pcsim/interrupt_lock.h"

namespace pcsim {

enum class ProcessorClass { i8086, i80286 };

class Cpu {
  public:
    explicit Cpu(ProcessorClass processor) : processor_(processor) {}

    ProcessorClass processor() const { return processor_; }

    // The word that `push sp` stores: the 8086 family stores SP after the decrement, the
    // 80286 and later the value before it. Compare with stack_pointer() to tell them apart.
    std::uint16_t push_sp() const;
    std::uint16_t stack_pointer() const { return stack_pointer_; }

    void cli();
    void sti();
    // The interrupt flag of the running context (the foreground, or the handler being run).
    bool interrupts_enabled() const;
    bool save_flags() const { return interrupts_enabled(); }
    void restore_flags(bool interrupts_were_enabled);

    bool in_interrupt() const { return interrupt_depth_ > 0; }

    // Used by the machine. `threaded` switches on the lock for a clock on another thread.
    void set_threaded(bool threaded) { threaded_ = threaded; }
    bool threaded() const { return threaded_; }
    // Excludes the foreground's interrupts-disabled sections: taken by the clock thread around
    // each interrupt it delivers. Holds nothing with the manual clock, nor inside a handler,
    // whose thread already holds the lock for the interrupt it runs.
    std::unique_lock<InterruptLock> hold_off_foreground() {
        return threaded_ && !in_interrupt() ? std::unique_lock<InterruptLock>(interrupt_lock_)
                                            : std::unique_lock<InterruptLock>();
    }
    // Runs `handler` as an interrupt, in handler context with interrupts disabled. The caller
    // holds hold_off_foreground(), or with the manual clock has checked the foreground's flag.
    template <typename Handler>
    void run_as_interrupt(Handler&& handler) {
        const bool outer_if = handler_if_;
        handler_if_ = false;
        ++interrupt_depth_;
        handler();
        --interrupt_depth_;
        handler_if_ = outer_if;
    }
    // Called when an interrupt became due while the foreground had interrupts disabled; it is
    // delivered by the next sti.
    void set_deliver_on_sti(std::function<void()> deliver) { deliver_on_sti_ = std::move(deliver); }
    bool foreground_interrupts_enabled() const { return foreground_if_; }
    // Puts the foreground back to interrupts enabled when a program ends in a disabled section.
    void reset_foreground();

    // Holds off interrupts for one foreground operation (a port access): an instruction is
    // never split by an interrupt.
    class OperationGuard {
      public:
        // Inline: every port access of a tick handler passes through here.
        explicit OperationGuard(Cpu& cpu)
            : cpu_(cpu), locked_(cpu.threaded_ && !cpu.in_interrupt() && cpu.foreground_if_) {
            if (locked_) cpu_.interrupt_lock_.lock();
        }
        ~OperationGuard() {
            if (locked_) cpu_.interrupt_lock_.unlock();
        }
        OperationGuard(const OperationGuard&) = delete;
        OperationGuard& operator=(const OperationGuard&) = delete;

      private:
        Cpu& cpu_;
        bool locked_;
    };

  private:
    // How deep the running thread is inside interrupt handlers: 0 on the foreground.
    static inline thread_local int interrupt_depth_ = 0;

    ProcessorClass processor_;
    std::uint16_t stack_pointer_ = 0xFFFE;
    bool threaded_ = false;
    bool foreground_if_ = true;
    bool handler_if_ = false;
    // Inherits priority: the clock thread waiting for it lends the holding foreground its
    // real-time priority, so ordinary load cannot keep the tick waiting.
    InterruptLock interrupt_lock_;
    std::function<void()> deliver_on_sti_;
};

}  // namespace pcsim
