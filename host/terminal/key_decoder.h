// Turns the bytes a terminal sends for key presses into the BIOS key words of a PC keyboard.
// Every common encoding is accepted whatever TERM says: xterm, tmux, VTE, kitty, rxvt and the
// Linux console. A pure state machine: fed bytes, and told when time passed without a byte.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "host/terminal/bios_keys.h"
#include "pcsim/keyboard.h"

namespace host::terminal {

struct KeyEvent {
    // Ctrl-C is the break of a PC program, Ctrl-Z the stop of a job, as the terminal's own
    // signal keys would be with raw mode off.
    enum class Kind : std::uint8_t { key, break_request, suspend_request };
    Kind kind = Kind::key;
    pcsim::KeyWord key{};

    static constexpr KeyEvent of(pcsim::KeyWord word) { return {Kind::key, word}; }
    static constexpr KeyEvent break_request() { return {Kind::break_request, {}}; }
    static constexpr KeyEvent suspend_request() { return {Kind::suspend_request, {}}; }
    friend constexpr bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

class KeyDecoder {
  public:
    // A lone Esc is told from the start of a sequence by this much silence after it.
    static constexpr int escape_timeout_ms = 25;

    // Takes the next bytes from the terminal; appends every key completed by them to `out`.
    void feed(std::span<const std::uint8_t> bytes, std::vector<KeyEvent>& out);
    void feed(std::uint8_t byte, std::vector<KeyEvent>& out);

    // True while bytes of an unfinished sequence wait (the caller then times the silence).
    bool pending() const { return state_ != State::ground; }
    // No byte came for escape_timeout_ms while pending(): what was begun is a key of its own
    // (a lone Esc, Alt-[, Alt-O) or is dropped.
    void time_out(std::vector<KeyEvent>& out);

  private:
    enum class State : std::uint8_t {
        ground,
        escape,          // after Esc (or Esc Esc)
        csi,             // after Esc [
        ss3,             // after Esc O
        linux_function,  // after Esc [ [, the Linux console's F1 to F5
        utf8,            // inside a multi-byte character, which is no PC key
    };

    // Parameters of a sequence: up to four fields separated by ';', each with up to three
    // sub-fields separated by ':'. A missing value is `absent`.
    static constexpr int absent = -1;
    static constexpr std::size_t max_fields = 4;
    static constexpr std::size_t max_subfields = 3;
    using Fields = std::array<std::array<int, max_subfields>, max_fields>;
    static constexpr std::size_t max_parameter_bytes = 32;

    void ground_byte(std::uint8_t byte, std::vector<KeyEvent>& out);
    void escape_byte(std::uint8_t byte, std::vector<KeyEvent>& out);
    void sequence_byte(std::uint8_t byte, std::vector<KeyEvent>& out);
    void linux_function_byte(std::uint8_t byte, std::vector<KeyEvent>& out);
    void utf8_byte(std::uint8_t byte, std::vector<KeyEvent>& out);
    void abandon_sequence(std::uint8_t byte, std::vector<KeyEvent>& out);

    void begin_sequence(State state);
    bool parse_fields(Fields& fields) const;
    void dispatch_csi(std::uint8_t final_byte, std::vector<KeyEvent>& out);
    void dispatch_ss3(std::uint8_t final_byte, std::vector<KeyEvent>& out);
    void dispatch_code(int code, Modifiers modifiers, bool caps_lock, std::vector<KeyEvent>& out);

    void emit_escape_prefix(std::vector<KeyEvent>& out);
    static void emit(std::optional<pcsim::KeyWord> key, std::vector<KeyEvent>& out);

    State state_ = State::ground;
    // An Esc came before the Esc that began the sequence: rxvt's and others' Alt prefix.
    bool alt_prefix_ = false;
    std::array<std::uint8_t, max_parameter_bytes> parameters_{};
    std::size_t parameter_count_ = 0;
    bool parameters_overflowed_ = false;
    int utf8_remaining_ = 0;
};

}  // namespace host::terminal
