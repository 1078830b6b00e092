// Helpers for the editor tests: an editor on a machine of chosen memory and processor, run by
// a console script; the screen read back as text and attributes; the golden screen fixtures;
// and test digitizers for the serial ports.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "pcsim/host_links.h"
#include "pcsim/machine.h"
#include "pcsim/vio.h"
#include "tests/editor/step_console.h"

namespace editor_test {

// A whole screen as the tests compare it: 25 rows of 80 characters (code page 437 bytes) and
// the same of attributes.
struct ScreenImage {
    std::array<std::string, 25> characters;
    std::array<std::string, 25> attributes;
};

ScreenImage capture_screen(pcsim::Machine& machine);

// Reads a fixture from tests/editor: 25 character rows between bars, in Unicode for the code
// page 437 glyphs, then 25 attribute rows of one letter a cell (see the fixture's legend).
ScreenImage load_screen_fixture(const std::string& name);

// The differing cells, one line each ("row 4 column 64: char 'S' 53h, wanted ..."), at most
// `limit` of them; empty when the screens are equal.
std::vector<std::string> screen_differences(const ScreenImage& actual, const ScreenImage& wanted,
                                            std::size_t limit = 20);

// The CTS line held at one level.
class SteadyCts final : public pcsim::CtsSource {
  public:
    explicit SteadyCts(bool level) : level_(level) {}
    bool cts_at(pcsim::Clocks) override { return level_; }

  private:
    bool level_;
};

// The CTS line set on every other read, starting with set: bytes of AAh.
class AlternatingCts final : public pcsim::CtsSource {
  public:
    bool cts_at(pcsim::Clocks) override { return (reads_++ % 2) == 0; }

  private:
    std::uint64_t reads_ = 0;
};

// One editor on its own machine, driven by a step console.
class EditorRun {
  public:
    explicit EditorRun(pcsim::MachineConfig config = {});

    // Runs the program until it ends; returns its exit status (the script's end gives
    // testsupport::script_exhausted_status).
    int run();

    std::string text_at(int row, int column, int count);
    std::uint8_t attr_at(int row, int column);
    std::string position_counter() { return text_at(5, 2, 10); }
    std::string end_of_data_counter() { return text_at(5, 22, 10); }
    std::string status_word() { return text_at(4, 64, 9); }
    std::string port_name() { return text_at(9, 6, 4); }
    std::vector<std::uint8_t> buffer_bytes(std::int32_t from, std::int32_t count);
    // True while no voice driver holds the timer interrupt and the timer runs at its
    // standard rate.
    bool timer_is_the_systems();

    pcsim::Machine machine;
    StepConsole console;
    // The file named on the command line, if any.
    std::string start_file;
    editor::Editor editor;
    std::string standard_output;
};

}  // namespace editor_test
