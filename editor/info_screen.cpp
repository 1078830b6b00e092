// The information page.
#include "editor/info_screen.h"

namespace editor {

namespace {
constexpr std::uint8_t esc_character = 0x1B;
// Right half of the page's last row: row 23 - 1 = 22, columns 40 to 79, which holds the Esc prompt
// from info_lines.
constexpr textwin::Field prompt_half{info_page::height - 1, 40, 40};
}  // namespace

void show_information_screen(textwin::TextWindows& windows, pcsim::OsApi& api,
                             pcsim::KBDKEYINFO& key,
                             std::span<const std::string_view> setup_lines) {
    windows.push_window(info_page::top, info_page::left, info_page::height, info_page::width);
    windows.set_attr(info_page::text_attribute);
    windows.clear_viewport();
    for (std::size_t line = 0; line < info_lines.size(); ++line)
        windows.put_field({static_cast<std::uint16_t>(line), 1, 78}, info_lines[line]);
    // The second bound drops lines past the third, so the set-up text stays on rows 12 to 14 and
    // cannot reach the prompt.
    for (std::size_t line = 0; line < setup_lines.size() && line < native_setup_lines.size();
         ++line) {
        windows.put_field({static_cast<std::uint16_t>(setup_first_line + line), 1, 78},
                          setup_lines[line]);
    }
    windows.set_field_attr(prompt_half, info_page::prompt_attribute);
    do {
        // Other keys are read and dropped; function keys arrive with character 00h, so they don't
        // end the loop either.
        api.KbdCharIn(key, pcsim::KbdWait::wait, 0);
    } while (key.chChar != esc_character);
    windows.pop_window();
}

}  // namespace editor
