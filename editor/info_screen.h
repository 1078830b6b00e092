// The information page: what the editor is for and how to begin, shown over rows 2 to 24 at
// start-up and on F1 until Esc, then the screen under it comes back as it was.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "pcsim/vio.h"
#include "textwin/text_windows.h"

namespace editor {

namespace info_page {
constexpr std::uint16_t top = 2;
constexpr std::uint16_t left = 0;
constexpr std::uint16_t height = 23;
constexpr std::uint16_t width = 80;
constexpr std::uint8_t text_attribute = 0x71;
constexpr std::uint8_t prompt_attribute = 0x03;
}  // namespace info_page

inline constexpr std::array<std::string_view, info_page::height> info_lines{
    "This program is designed to allow the user to create and edit digitized voice",
    "data files for use in other programs. Many of the control functions work in a",
    "way similar to what would be available when editing audio tapes using a",
    "mechanical tape transport, plus some added features that take advantage of",
    "the non-mechanical nature of data files. In addition to the traditional play,",
    "record, stop, rewind, and fast forward controls, there are several `cut and",
    "paste' type functions and a number of positioning controls.",
    "",
    "If recording is to be performed, be sure that the COM port number is set",
    "correctly. Note that the `Operating Instructions' window may be scrolled with",
    "the <Up arrow> and <Down arrow> keys.",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "                                                Press <Esc> for editor screen",
};

// The lines after the instructions that say how the host is set up (rows 12 to 14 of the page):
// natively, through the environment. A host that is set up otherwise says so in its own.
inline constexpr std::uint16_t setup_first_line = 12;
inline constexpr std::array<std::string_view, 3> native_setup_lines{
    "Sound, digitizer and memory are set before the program starts, through the",
    "environment: PCSIM_SPEAKER chooses the sound output, PCSIM_COM1 to PCSIM_COM4",
    "the digitizer on each COM port, PCSIM_FREE_KB the memory (see man kestrune).",
};

// Shows the page, with `setup_lines` (up to three) after the instructions, and reads keys into
// `key` until Esc. Keys are read directly, not through the
// key wait: a running transport goes on, but its counters stand still meanwhile.
void show_information_screen(textwin::TextWindows& windows, pcsim::OsApi& api,
                             pcsim::KBDKEYINFO& key,
                             std::span<const std::string_view> setup_lines = native_setup_lines);

}  // namespace editor
