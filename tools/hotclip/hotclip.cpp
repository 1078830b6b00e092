// hotclip's installation and its user timer hook.
#include "tools/hotclip/hotclip.h"

#include "pcsim/keyboard.h"

namespace tools {

namespace {
constexpr auto left_shift = static_cast<std::uint8_t>(pcsim::ShiftBit::left_shift);
constexpr std::uint16_t plain_mode = 0;
constexpr std::uint16_t no_file = 0;
constexpr std::uint8_t return_code = 0;
}  // namespace

HotClip::HotClip(pcsim::Machine& machine, ClipBytes clip)
    : machine_(machine),
      clip_(clip),
      driver_(machine),
      hook_handler_(machine.vectors().add_native(
          "hotclip user tick hook (shift_hook)",
          [this](pcsim::InterruptFrame& frame) { shift_hook(frame); })) {}

HotClip::~HotClip() {
    pcsim::Dos& dos = machine_.dos();
    if (dos.get_vector(user_tick_vector) == hook_handler_)
        dos.set_vector(user_tick_vector, saved_user_tick_vector());
    // The driver's own destructor then stops the clock and puts INT 08h back.
}

bool HotClip::load_image() {
    const auto psp = machine_.dos().load_program(hotclip_image::image_paragraphs);
    if (!psp) return false;
    psp_segment_ = *psp;
    clip_segment_ = static_cast<std::uint16_t>(*psp + hotclip_image::clip_segment);
    machine_.memory().copy_in(clip_address().linear(), clip_);
    return true;
}

void HotClip::refuse(const char* why) {
    machine_.dos().write_text(pcsim::Dos::stderr_handle, why);
}

int HotClip::main() {
    if (!load_image()) {
        refuse("hotclip: not enough free conventional memory for the program\n");
        return refused_status;
    }
    // Without the tick handler in place the hook must never start the clock, so nothing is
    // hooked and nothing stays resident.
    if (driver_.play_install() == drivers::clock_result::processor_too_old) {
        refuse("hotclip: the playback driver needs an 80286 or later processor\n");
        return refused_status;
    }
    pcsim::Dos& dos = machine_.dos();
    saved_user_tick_vector_.store(dos.get_vector(user_tick_vector).packed(),
                                  std::memory_order_release);
    dos.set_vector(user_tick_vector, hook_handler_);
    // The stack is given back: the hook and the driver run on whatever stack they interrupt.
    dos.keep_resident(return_code, static_cast<std::uint16_t>(hotclip_image::resident_paragraphs));
}

void HotClip::shift_hook(pcsim::InterruptFrame& frame) {
    const std::uint8_t shift = machine_.keyboard().shift_state() & left_shift;
    if (shift != shift_state_) {
        shift_state_ = shift;
        // Only a press while nothing plays starts the clip; a press during it is forgotten.
        if (shift != 0 && driver_.play_status(played_count_, play_position_) == 0) {
            // The data length equals the region size, so the whole clip plays once from its
            // first byte.
            driver_.play_start(clip_address(), hotclip_image::clip_bytes, plain_mode, no_file,
                               hotclip_image::clip_bytes, 0);
        }
    }
    machine_.chain(saved_user_tick_vector(), frame);
}

}  // namespace tools
