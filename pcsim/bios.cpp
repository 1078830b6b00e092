// The BIOS timer service and keyboard services.
#include "pcsim/bios.h"

#include "pcsim/bios_data.h"
#include "pcsim/machine.h"

namespace pcsim {

Bios::Bios(Machine& machine) : machine_(machine) {
    Vectors& vectors = machine_.vectors();
    timer_handler_ =
        vectors.add_native("BIOS timer service", [this](InterruptFrame&) { timer_tick(); });
    user_tick_handler_ = vectors.add_native("BIOS user tick (IRET)", [](InterruptFrame&) {});
    vectors.set(timer_vector, timer_handler_);
    vectors.set(user_tick_vector, user_tick_handler_);
}

std::uint32_t Bios::tick_count() const {
    return machine_.memory().read32(bios_data::tick_count);
}

void Bios::timer_tick() {
    Memory& memory = machine_.memory();
    std::uint32_t ticks = memory.read32(bios_data::tick_count) + 1;
    if (ticks >= bios_data::ticks_per_day) {
        ticks = 0;
        memory.write8(bios_data::midnight_flag, 1);
    }
    memory.write32(bios_data::tick_count, ticks);
    // The host's keys reach the model at the tick; a user tick hook then sees the state of
    // this moment.
    machine_.keyboard().refresh_left_shift(machine_.now());
    InterruptFrame frame;
    machine_.software_interrupt(user_tick_vector, frame);
    machine_.out8(0x20, 0x20);
}

std::optional<KeyWord> Bios::key_waiting() {
    machine_.poll_console();
    return machine_.keyboard().peek();
}

KeyWord Bios::read_key() {
    for (;;) {
        machine_.poll_console();
        if (auto key = machine_.keyboard().pop()) return *key;
        // Nothing else runs while the program waits here, so the wait lasts until something
        // happens: a key, a break, a change the screen must show, the clock's failure.
        machine_.wait_for_input(Machine::until_something_happens);
    }
}

}  // namespace pcsim
