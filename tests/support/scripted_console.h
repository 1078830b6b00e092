// A host console for unit tests: it types a script of keys into the machine one at a time, as a
// user would, and ends the program with script_exhausted_status once the script has run out and
// the program has gone on waiting for a while of machine time.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "pcsim/host_links.h"
#include "pcsim/keyboard.h"
#include "pcsim/machine.h"

namespace testsupport {

// Exit status of a program that was still waiting when the script ran out.
constexpr int script_exhausted_status = 77;

// Key words of the keys tests type most (scan code, character code).
namespace keys {
constexpr pcsim::KeyWord esc{0x01, 0x1B};
constexpr pcsim::KeyWord backspace{0x0E, 0x08};
constexpr pcsim::KeyWord tab{0x0F, 0x09};
constexpr pcsim::KeyWord enter{0x1C, 0x0D};
constexpr pcsim::KeyWord space{0x39, 0x20};
constexpr pcsim::KeyWord up{0x48, 0x00};
constexpr pcsim::KeyWord down{0x50, 0x00};
constexpr pcsim::KeyWord left{0x4B, 0x00};
constexpr pcsim::KeyWord right{0x4D, 0x00};
constexpr pcsim::KeyWord home{0x47, 0x00};
constexpr pcsim::KeyWord end{0x4F, 0x00};
constexpr pcsim::KeyWord page_up{0x49, 0x00};
constexpr pcsim::KeyWord page_down{0x51, 0x00};
constexpr pcsim::KeyWord insert{0x52, 0x00};
constexpr pcsim::KeyWord del{0x53, 0x00};
constexpr pcsim::KeyWord ctrl_left{0x73, 0x00};
constexpr pcsim::KeyWord ctrl_right{0x74, 0x00};
constexpr pcsim::KeyWord ctrl_end{0x75, 0x00};
constexpr pcsim::KeyWord alt_f3{0x6A, 0x00};
// The separate cursor pad of an enhanced keyboard: the same scan codes, character E0h.
constexpr pcsim::KeyWord pad_left{0x4B, 0xE0};
constexpr pcsim::KeyWord pad_right{0x4D, 0xE0};
constexpr pcsim::KeyWord pad_del{0x53, 0xE0};
// The keypad Enter of an enhanced keyboard.
constexpr pcsim::KeyWord keypad_enter{0xE0, 0x0D};

// F1 to F10.
constexpr pcsim::KeyWord function(int n) {
    return {static_cast<std::uint8_t>(0x3A + n), 0x00};
}
// Alt with a digit key 0 to 9 (Alt-1 is 78h ... Alt-9 80h, Alt-0 81h).
constexpr pcsim::KeyWord alt_digit(int digit) {
    return {static_cast<std::uint8_t>(digit == 0 ? 0x81 : 0x77 + digit), 0x00};
}

// The key that types a printable ASCII character on a US keyboard (with Shift where needed).
constexpr std::optional<pcsim::KeyWord> for_char(char c) {
    constexpr std::string_view rows[] = {
        "1234567890-=",  // scan 02h-0Dh
        "qwertyuiop[]",  // 10h-1Bh
        "asdfghjkl;'`",  // 1Eh-29h
        "zxcvbnm,./",    // 2Ch-35h
    };
    constexpr std::string_view shifted[] = {
        "!@#$%^&*()_+",
        "QWERTYUIOP{}",
        "ASDFGHJKL:\"~",
        "ZXCVBNM<>?",
    };
    constexpr std::uint8_t first_scan[] = {0x02, 0x10, 0x1E, 0x2C};
    const auto ch = static_cast<std::uint8_t>(c);
    if (c == ' ') return space;
    if (c == '\\') return pcsim::KeyWord{0x2B, ch};
    if (c == '|') return pcsim::KeyWord{0x2B, ch};
    for (int r = 0; r < 4; ++r) {
        for (const std::string_view row : {rows[r], shifted[r]}) {
            if (const auto at = row.find(c); at != std::string_view::npos)
                return pcsim::KeyWord{static_cast<std::uint8_t>(first_scan[r] + at), ch};
        }
    }
    return std::nullopt;
}
}  // namespace keys

class ScriptedConsole final : public pcsim::HostConsole {
  public:
    // How long the program may go on waiting after the last key before the console ends it:
    // long enough for a one-second message box to finish.
    static constexpr std::uint32_t default_quiet_ms = 2000;

    explicit ScriptedConsole(std::vector<pcsim::KeyWord> script = {},
                             std::uint32_t quiet_ms = default_quiet_ms)
        : quiet_ms_(quiet_ms) {
        for (pcsim::KeyWord key : script) type(key);
    }

    void type(pcsim::KeyWord key) { steps_.push_back({key, 0}); }
    // Types each character of the text (printable ASCII only).
    void type_text(std::string_view text) {
        for (char c : text) {
            if (auto key = keys::for_char(c)) type(*key);
        }
    }
    // The next key comes only after the program has let `ms` milliseconds of machine time pass.
    void pause_ms(std::uint32_t ms) { steps_.push_back({std::nullopt, ms}); }

    bool exhausted() const { return steps_.empty(); }
    std::size_t keys_left() const { return steps_.size(); }
    int redraws() const { return redraws_; }

    // Hands the next key over once the program has taken the previous one.
    void pump_input(pcsim::Machine& machine, int /*max_wait_ms*/) override {
        if (machine.keyboard().pending() > 0) return;
        const pcsim::Clocks now = machine.now();
        while (!steps_.empty()) {
            Step& step = steps_.front();
            if (step.key) {
                machine.keyboard().push_key(*step.key);
                steps_.pop_front();
                quiet_since_.reset();
                return;
            }
            if (!step.pause_until) step.pause_until = now + pcsim::clocks_from_ms(step.pause_ms);
            if (now < *step.pause_until) return;
            steps_.pop_front();
        }
        if (!quiet_since_) quiet_since_ = now;
        if (now - *quiet_since_ >= pcsim::clocks_from_ms(quiet_ms_))
            machine.dos().terminate(script_exhausted_status);
    }

    void video_changed(pcsim::Machine& /*machine*/) override { ++redraws_; }

  private:
    struct Step {
        std::optional<pcsim::KeyWord> key;
        std::uint32_t pause_ms;
        std::optional<pcsim::Clocks> pause_until{};
    };

    std::deque<Step> steps_;
    std::uint32_t quiet_ms_;
    std::optional<pcsim::Clocks> quiet_since_;
    int redraws_ = 0;
};

}  // namespace testsupport
