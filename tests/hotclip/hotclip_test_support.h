// A machine with hotclip installed on it, for the unit tests: a left Shift key the test presses,
// a user tick hook installed before hotclip that notes every call, and the speaker captured.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pcsim/host_links.h"
#include "pcsim/machine.h"
#include "tests/drivers/driver_test_support.h"
#include "tools/hotclip/hotclip.h"

namespace hotclip_test {

// The host's left Shift, held down or let go by the test.
class TestShiftKey final : public pcsim::ShiftKeySource {
  public:
    bool left_shift_down() override { return down.load(); }
    std::atomic<bool> down{false};
};

// The INT 1Ch handler that was in place before hotclip: counts its calls and notes, for each,
// whether the playback driver was already playing when it ran.
class EarlierUserTickHook {
  public:
    EarlierUserTickHook(pcsim::Machine& machine, tools::HotClip& hotclip);
    std::atomic<int> calls{0};
    // Model time of the call on which the driver was first seen playing after being idle.
    std::vector<pcsim::Clocks> playback_seen_at;
    pcsim::FarPtr handler;

  private:
    bool was_playing_ = false;
};

// A machine, the shift key, the earlier hook and hotclip, installed with the built-in clip.
struct InstalledHotClip {
    explicit InstalledHotClip(pcsim::MachineConfig config = {}, bool shift_down = false);
    pcsim::Machine machine;
    TestShiftKey shift;
    drivers_test::SpeakerCapture speaker;
    std::unique_ptr<tools::HotClip> hotclip;
    std::unique_ptr<EarlierUserTickHook> earlier_hook;
    int status = -1;
    std::string error_output;

    bool playing() { return hotclip->driver().active(); }
    // Moves on by `count` user timer ticks (system ticks, whatever the timer's rate).
    void user_ticks(int count);
    void press() { shift.down = true; }
    void release() { shift.down = false; }
};

}  // namespace hotclip_test
