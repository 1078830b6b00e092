// The line editor's key table: what a key does at an edit position, as a pure decision, so the
// whole table can be checked apart from the screen.
#pragma once

#include <cstdint>

namespace textwin {

// Scan codes the line editor names.
namespace scan {
constexpr std::uint8_t esc = 0x01;
constexpr std::uint8_t backspace = 0x0E;
constexpr std::uint8_t tab = 0x0F;
constexpr std::uint8_t enter = 0x1C;
constexpr std::uint8_t f1 = 0x3B;
constexpr std::uint8_t f10 = 0x44;
constexpr std::uint8_t up = 0x48;
constexpr std::uint8_t left = 0x4B;
constexpr std::uint8_t right = 0x4D;
constexpr std::uint8_t down = 0x50;
constexpr std::uint8_t del = 0x53;
}  // namespace scan

enum class EditAction {
    end_editing,
    move_left,
    move_right,
    delete_before,  // Backspace: step left, then delete there
    delete_at,      // Del
    insert,
    ignore,
};

// Keys are named by scan code alone, so a cursor-pad key (character E0h) acts like its twin on
// the numeric pad; the character code counts only for keys the scan code does not name.
constexpr EditAction edit_action(std::uint8_t scan_code, std::uint8_t character, std::uint16_t pos,
                                 std::uint16_t width) {
    switch (scan_code) {
        case scan::esc:
        case scan::tab:
        case scan::enter:
        case scan::up:
        case scan::down:
            return EditAction::end_editing;
        case scan::left:
            return pos > 0 ? EditAction::move_left : EditAction::end_editing;
        case scan::right:
            return pos < width ? EditAction::move_right : EditAction::end_editing;
        case scan::backspace:
            return pos > 0 ? EditAction::delete_before : EditAction::ignore;
        case scan::del:
            return pos < width ? EditAction::delete_at : EditAction::ignore;
        default:
            break;
    }
    if (scan_code >= scan::f1 && scan_code <= scan::f10) return EditAction::end_editing;
    if (character >= 0x20 && character <= 0x7E)
        return pos < width ? EditAction::insert : EditAction::ignore;
    return EditAction::ignore;
}

}  // namespace textwin
