// hotclip: the resident hot-key player. It hooks the user timer tick (INT 1Ch) with a handler
// that plays the built-in clip through the playback driver whenever the left Shift key goes
// down while the driver is idle, and stays resident. It prints nothing and takes no arguments.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "drivers/playback_driver.h"
#include "pcsim/machine.h"
#include "tools/hotclip/program_image.h"

namespace tools {

using ClipBytes = std::span<const std::uint8_t, hotclip_image::clip_bytes>;

class HotClip {
  public:
    static constexpr std::uint8_t user_tick_vector = 0x1C;
    static constexpr int refused_status = 1;

    // Registers the hook's code; nothing is hooked until main runs. The machine must outlive
    // the object, whose destructor unhooks INT 1Ch and removes the driver.
    HotClip(pcsim::Machine& machine, ClipBytes clip);
    ~HotClip();
    HotClip(const HotClip&) = delete;
    HotClip& operator=(const HotClip&) = delete;

    // The program: has its image loaded, installs the driver and the hook, and stays resident
    // with return code 0 through DOS, which ends it. Returns 1 after a message on standard
    // error when memory is too small for the image or the driver refuses the processor.
    int main();

    // INT 1Ch: starts the clip on a press of the left Shift key, then chains.
    void shift_hook(pcsim::InterruptFrame& frame);

    // For tests and the host.
    drivers::PlaybackDriver& driver() { return driver_; }
    pcsim::FarPtr hook_handler() const { return hook_handler_; }
    pcsim::FarPtr clip_address() const { return {clip_segment_, 0}; }
    std::uint16_t psp_segment() const { return psp_segment_; }
    pcsim::FarPtr saved_user_tick_vector() const {
        return pcsim::FarPtr::unpack(saved_user_tick_vector_.load(std::memory_order_acquire));
    }

  private:
    bool load_image();
    void refuse(const char* why);

    pcsim::Machine& machine_;
    ClipBytes clip_;
    drivers::PlaybackDriver driver_;
    const pcsim::FarPtr hook_handler_;
    std::uint16_t clip_segment_ = 0;

    // The program's variables.
    std::uint8_t shift_state_ = 0;  // the last left-Shift bit seen, touched by the hook alone
    std::uint16_t psp_segment_ = 0;
    std::uint32_t played_count_ = 0;  // play_status's outputs; nothing reads them
    std::uint32_t play_position_ = 0;
    // On the PC this lives in the code segment, since the hook jumps through it after restoring
    // every register; here it is one atomic word, read by the hook on the clock thread.
    std::atomic<std::uint32_t> saved_user_tick_vector_{0};
};

}  // namespace tools
