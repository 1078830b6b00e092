// The interrupt flag and processor class of the PC model.
#include "pcsim/cpu.h"

namespace pcsim {

std::uint16_t Cpu::push_sp() const {
    return processor_ == ProcessorClass::i8086 ? static_cast<std::uint16_t>(stack_pointer_ - 2)
                                               : stack_pointer_;
}

bool Cpu::interrupts_enabled() const {
    return in_interrupt() ? handler_if_ : foreground_if_;
}

void Cpu::cli() {
    if (in_interrupt()) {
        handler_if_ = false;
        return;
    }
    if (!foreground_if_) return;
    if (threaded_) interrupt_lock_.lock();
    foreground_if_ = false;
}

void Cpu::sti() {
    if (in_interrupt()) {
        // The interrupt controller holds further timer requests until the handler has sent
        // its end of interrupt, so enabling interrupts inside a handler nests nothing.
        handler_if_ = true;
        return;
    }
    if (foreground_if_) return;
    foreground_if_ = true;
    if (threaded_) {
        interrupt_lock_.unlock();
    } else if (deliver_on_sti_) {
        auto deliver = std::move(deliver_on_sti_);
        deliver_on_sti_ = nullptr;
        deliver();
    }
}

void Cpu::restore_flags(bool interrupts_were_enabled) {
    if (interrupts_were_enabled) {
        sti();
    } else {
        cli();
    }
}

void Cpu::reset_foreground() {
    if (in_interrupt() || foreground_if_) return;
    foreground_if_ = true;
    if (threaded_) interrupt_lock_.unlock();
    deliver_on_sti_ = nullptr;
}

}  // namespace pcsim
