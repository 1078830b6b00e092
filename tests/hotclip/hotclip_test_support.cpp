// The hotclip test machine.
#include "tests/hotclip/hotclip_test_support.h"

#include "pcsim/program_exit.h"
#include "tools/hotclip/builtin_clip.h"

namespace hotclip_test {

// Reads the old vector before replacing it, so that the handler can chain to it. The handler
// captures this, so the object must keep its address while installed.
EarlierUserTickHook::EarlierUserTickHook(pcsim::Machine& machine, tools::HotClip& hotclip) {
    const pcsim::FarPtr bios = machine.dos().get_vector(tools::HotClip::user_tick_vector);
    handler = machine.vectors().add_native(
        "earlier user tick hook", [&machine, &hotclip, bios, this](pcsim::InterruptFrame& frame) {
            calls.fetch_add(1);
            const bool playing = hotclip.driver().active();
            // Notes only the change from idle to playing: ten calls during one playback add one
            // entry.
            if (playing && !was_playing_) playback_seen_at.push_back(machine.now());
            was_playing_ = playing;
            machine.chain(bios, frame);
        });
    machine.dos().set_vector(tools::HotClip::user_tick_vector, handler);
}

InstalledHotClip::InstalledHotClip(pcsim::MachineConfig config, bool shift_down) : machine(config) {
    shift.down = shift_down;
    machine.keyboard().connect_left_shift(&shift);
    machine.speaker().connect(&speaker);
    machine.dos().set_console_output(
        [this](std::uint16_t, std::string_view text) { error_output += text; });
    hotclip = std::make_unique<tools::HotClip>(machine, tools::builtin_clip());
    // The hook needs hotclip's driver, and must take the vector before main runs to be the earlier
    // one.
    earlier_hook = std::make_unique<EarlierUserTickHook>(machine, *hotclip);
    status = pcsim::run_program(machine, [this] { return hotclip->main(); });
}

void InstalledHotClip::user_ticks(int count) {
    // Goes by the BIOS tick count, as a clock step need not be a user tick: from 100, a count of 3
    // steps until 103.
    const std::uint32_t target = machine.bios().tick_count() + static_cast<std::uint32_t>(count);
    while (machine.bios().tick_count() < target) machine.manual_clock().step_ticks(1);
}

}  // namespace hotclip_test
