// The window stack: push_window saves a rectangle's cells with the viewport, cursor and
// attribute; pop_window puts them back. Its failures end the program through fatal_error.
#include <algorithm>
#include <string>

#include "pcsim/machine.h"
#include "textwin/screen_position.h"
#include "textwin/text_windows.h"

namespace textwin {

namespace {

constexpr std::uint16_t failure_exit_status = 1;

// The bytes of one row of a save area, as one Vio string call can take them.
std::uint16_t row_bytes(const Viewport& rectangle) {
    return static_cast<std::uint16_t>(
        std::min(std::size_t{rectangle.width} * 2, std::size_t{0xFFFE}));
}

}  // namespace

void TextWindows::push_window(std::uint16_t top, std::uint16_t left, std::uint16_t height,
                              std::uint16_t width) {
    if (window_count_ == max_windows) fatal_error("Too many windows pushed.");
    const std::size_t area_bytes = std::size_t{height} * width * 2;
    SaveArea area = allocate_save_area_(area_bytes);
    if (!area) fatal_error("Not enough memory to push window.");

    const Viewport rectangle{top, left, height, width};
    const std::size_t stride = std::size_t{width} * 2;
    for (std::uint16_t i = 0; i < height; ++i) {
        std::uint16_t count = row_bytes(rectangle);
        api_.VioReadCellStr(area.get() + i * stride, count, screen_position(long{top} + i), left,
                            0);
    }

    SavedWindow& entry = windows_[window_count_];
    entry.rectangle = rectangle;
    entry.previous_viewport = viewport_;
    viewport_ = rectangle;
    api_.VioGetCurPos(entry.cursor_row, entry.cursor_column, 0);
    entry.attribute = attribute_;
    entry.save_area = std::move(area);
    ++window_count_;
}

void TextWindows::pop_window() {
    if (window_count_ == 0) fatal_error("Window popped with no windows stacked.");
    --window_count_;
    SavedWindow& entry = windows_[window_count_];
    viewport_ = entry.previous_viewport;
    attribute_ = static_cast<std::uint8_t>(entry.attribute);
    api_.VioSetCurPos(entry.cursor_row, entry.cursor_column, 0);

    const Viewport& rectangle = entry.rectangle;
    const std::size_t stride = std::size_t{rectangle.width} * 2;
    for (std::uint16_t i = 0; i < rectangle.height; ++i) {
        api_.VioWrtCellStr(entry.save_area.get() + i * stride, row_bytes(rectangle),
                           screen_position(long{rectangle.top} + i), rectangle.left, 0);
    }
    entry.save_area.reset();
}

void TextWindows::fatal_error(std::string_view text) {
    // The message goes over whatever the screen shows, with nothing cleared or popped, so that
    // it is the last thing the user sees. A stack failure is a failure: status 1.
    api_.VioSetCurPos(0, 0, 0);
    api_.VioWrtTTY(text.data(),
                   static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), 0xFFFF)), 0);
    // The screen is the terminal's alternate one on this host and goes away at the exit, so
    // the message also goes to standard error, which the console shows afterwards.
    std::string line(text);
    line += '\n';
    api_.machine().dos().write_text(pcsim::Dos::stderr_handle, line);
    api_.DosExit(pcsim::exit_process, failure_exit_status);
}

}  // namespace textwin
