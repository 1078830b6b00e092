// The screen, keyboard and timing calls of the OS/2-family API as DOS offers them (Vio, Kbd,
// DosSleep, DosExit), over the model's video memory and keyboard buffer. Programs reach the text
// screen only through these; every Vio and Kbd call takes handle 0.
#pragma once

#include <array>
#include <cstdint>

namespace pcsim {

class Machine;

using HVIO = std::uint16_t;
using HKBD = std::uint16_t;

// The video mode record. Callers set cb to the length they want filled (14 is the whole record
// as far as attrib).
struct VIOMODEINFO {
    std::uint16_t cb = 0;
    std::uint8_t fbType = 0;  // 0: monochrome-compatible text mode
    std::uint8_t color = 0;   // colour bits: 4 for 16 colours
    std::uint16_t col = 0;
    std::uint16_t row = 0;
    std::uint16_t hres = 0;
    std::uint16_t vres = 0;
    std::uint8_t fmt_ID = 0;
    std::uint8_t attrib = 0;
};

// One key as KbdCharIn reads it.
struct KBDKEYINFO {
    std::uint8_t chChar = 0;    // 0 for function and cursor keys, E0h for the separate cursor pad
    std::uint8_t chScan = 0;    // the scan code
    std::uint8_t fbStatus = 0;  // 40h: a key was read; 0: no key was waiting
    std::uint8_t bNlsShift = 0;
    std::uint16_t fsState = 0;  // shift state
    std::uint32_t time = 0;     // milliseconds of machine time when the key was read
};

// A screen cell: character, then attribute.
using VioCell = std::array<std::uint8_t, 2>;

// The wait flag of KbdCharIn.
enum class KbdWait : std::uint16_t { wait = 0, no_wait = 1 };

// fbStatus of a key that was read.
constexpr std::uint8_t kbd_final_char_in = 0x40;
// VioScrollUp/Lf/Rt with this count blank the whole rectangle.
constexpr std::uint16_t vio_scroll_all = 0xFFFF;
// The mode record's length when it is filled as far as attrib.
constexpr std::uint16_t vio_mode_info_size = 14;
// DosExit's action code that ends the whole process.
constexpr std::uint16_t exit_process = 1;

// Result codes of the calls (callers may ignore them). A position or rectangle that lies
// outside the screen is refused with a code; one that runs past the screen's end is clipped.
namespace api_error {
constexpr std::uint16_t none = 0;
constexpr std::uint16_t invalid_parameter = 87;
constexpr std::uint16_t vio_bad_row = 358;
constexpr std::uint16_t vio_bad_column = 359;
constexpr std::uint16_t vio_invalid_handle = 436;
constexpr std::uint16_t kbd_invalid_handle = 439;
}  // namespace api_error

class OsApi {
  public:
    explicit OsApi(Machine& machine) : machine_(machine) {}

    Machine& machine() { return machine_; }

    // Fills the first mode.cb bytes' worth of fields (cb = 14: all of them) for the 80 x 25
    // text mode; fbType is 0 on a monochrome-compatible adapter.
    std::uint16_t VioGetMode(VIOMODEINFO& mode, HVIO hvio);
    std::uint16_t VioGetCurPos(std::uint16_t& row, std::uint16_t& column, HVIO hvio);
    // Refused when the position is off the screen; the cursor then stays.
    std::uint16_t VioSetCurPos(std::uint16_t row, std::uint16_t column, HVIO hvio);

    // Reads up to `count` characters from (row, column) on into the following rows, stopping at
    // the screen's end; `count` comes back as the number read. `buffer` holds `count` bytes.
    std::uint16_t VioReadCharStr(char* buffer, std::uint16_t& count, std::uint16_t row,
                                 std::uint16_t column, HVIO hvio);
    // The same for whole cells; `count` is in bytes, two per cell.
    std::uint16_t VioReadCellStr(std::uint8_t* buffer, std::uint16_t& count, std::uint16_t row,
                                 std::uint16_t column, HVIO hvio);
    // Writes `count` bytes of cells (character, attribute pairs) as VioReadCellStr gave them.
    std::uint16_t VioWrtCellStr(const std::uint8_t* cells, std::uint16_t count, std::uint16_t row,
                                std::uint16_t column, HVIO hvio);
    // Writes `count` characters in one attribute; the cursor stays.
    std::uint16_t VioWrtCharStrAtt(const char* text, std::uint16_t count, std::uint16_t row,
                                   std::uint16_t column, const std::uint8_t& attribute, HVIO hvio);
    // Sets the attribute of `count` cells and keeps their characters.
    std::uint16_t VioWrtNAttr(const std::uint8_t& attribute, std::uint16_t count, std::uint16_t row,
                              std::uint16_t column, HVIO hvio);
    // Writes one cell `count` times.
    std::uint16_t VioWrtNCell(const VioCell& cell, std::uint16_t count, std::uint16_t row,
                              std::uint16_t column, HVIO hvio);
    // Console output at the cursor: CR, LF, BS, tab and BEL act as on a terminal, text wraps at
    // the end of a row and the screen scrolls up at the bottom; the cursor follows.
    std::uint16_t VioWrtTTY(const char* text, std::uint16_t count, HVIO hvio);

    // Move the contents of the rectangle (inclusive corners, clipped to the screen) `lines`
    // rows up or `columns` columns left or right and fill what is vacated with `fill`;
    // vio_scroll_all (or any count at least the rectangle's size) blanks it all; 0 does nothing.
    std::uint16_t VioScrollUp(std::uint16_t top, std::uint16_t left, std::uint16_t bottom,
                              std::uint16_t right, std::uint16_t lines, const VioCell& fill,
                              HVIO hvio);
    std::uint16_t VioScrollLf(std::uint16_t top, std::uint16_t left, std::uint16_t bottom,
                              std::uint16_t right, std::uint16_t columns, const VioCell& fill,
                              HVIO hvio);
    std::uint16_t VioScrollRt(std::uint16_t top, std::uint16_t left, std::uint16_t bottom,
                              std::uint16_t right, std::uint16_t columns, const VioCell& fill,
                              HVIO hvio);

    // Reads one key. KbdWait::wait waits for it; KbdWait::no_wait returns at once with
    // fbStatus 0 when none was typed, after giving up the processor for about a millisecond.
    std::uint16_t KbdCharIn(KBDKEYINFO& key, KbdWait wait, HKBD hkbd);

    // Returns after `ms` milliseconds of machine time; keys typed meanwhile stay queued.
    std::uint16_t DosSleep(std::uint32_t ms);
    // Ends the program with `exit_code` (action exit_process: the whole process).
    [[noreturn]] void DosExit(std::uint16_t action, std::uint16_t exit_code);

  private:
    void tty_line_feed();
    void tty_put(std::uint8_t character);
    // The no-wait key read's rest when no key waits.
    void rest_until_key_or_refresh();

    Machine& machine_;
};

}  // namespace pcsim
