// A machine with the text-window layer on it, its video mode read as the editor reads it at
// start-up, and helpers to look at the screen.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "pcsim/machine.h"
#include "pcsim/program_exit.h"
#include "pcsim/vio.h"
#include "tests/support/scripted_console.h"
#include "textwin/text_windows.h"

namespace textwin_test {

class TextWindowsTest : public ::testing::Test {
  protected:
    TextWindowsTest() { read_mode(true); }

    // Sets the adapter and reads the mode into the layer's record.
    void read_mode(bool colour) {
        machine.video().set_colour(colour);
        windows.video_mode().cb = pcsim::vio_mode_info_size;
        api.VioGetMode(windows.video_mode(), 0);
    }

    // Characters 'a' to 'z' over the whole screen in attribute 1Eh.
    void fill_screen() {
        for (int r = 0; r < pcsim::Video::rows; ++r) {
            for (int c = 0; c < pcsim::Video::columns; ++c)
                machine.video().set_cell(r, c, static_cast<std::uint8_t>('a' + (r + c) % 26), 0x1E);
        }
    }

    pcsim::Video::Cells screen() {
        pcsim::Video::Cells cells{};
        machine.video().snapshot(cells);
        return cells;
    }
    std::string text_at(int row, int column, int count) {
        std::string text;
        for (int c = column; c < column + count; ++c)
            text += static_cast<char>(machine.video().character(row, c));
        return text;
    }
    std::uint8_t attr_at(int row, int column) { return machine.video().attribute(row, column); }
    std::uint8_t char_at(int row, int column) { return machine.video().character(row, column); }

    // Connects a console that types `keys` and ends the program once it waits past them.
    void script(std::vector<pcsim::KeyWord> keys) {
        console = std::make_unique<testsupport::ScriptedConsole>(std::move(keys));
        machine.set_console(console.get());
    }

    pcsim::Machine machine;
    pcsim::OsApi api{machine};
    textwin::TextWindows windows{api};
    std::unique_ptr<testsupport::ScriptedConsole> console;
};

}  // namespace textwin_test
