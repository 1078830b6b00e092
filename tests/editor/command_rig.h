// The rig of the command tests: an editor with a digitizer on COM1 holding CTS set (so a
// recording fills the buffer with FFh), a temporary folder for files, and helpers that type
// names, read the boxes on the screen and compare buffer and files.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/editor/editor_test_support.h"
#include "tests/support/scripted_console.h"
#include "tests/support/temp_dir.h"

namespace editor_test {

namespace keys = testsupport::keys;

inline std::string counter(std::int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%010d", value);
    return text;
}

// Bytes that differ from their neighbours and from other seeds, so that a piece in the wrong
// place or order shows.
inline std::vector<std::uint8_t> pattern(std::size_t count, unsigned seed = 1) {
    std::vector<std::uint8_t> bytes(count);
    std::uint32_t x = 2'654'435'761u * (seed + 1);
    for (auto& byte : bytes) {
        x = x * 1'103'515'245u + 12'345u;
        byte = static_cast<std::uint8_t>(x >> 16);
    }
    return bytes;
}

inline std::vector<std::uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CommandRig {
  public:
    CommandRig() { run.machine.serial_ports().connect(0, &com1); }

    editor::EditorState& state() { return run.editor.state(); }

    // Leaves the information page, then sets the state up before the next key.
    void start(std::function<void(editor::EditorState&)> setup = {}) {
        run.console.key(keys::esc);
        if (setup) run.console.then([this, setup] { setup(state()); });
    }
    StepConsole& console() { return run.console; }

    // Types the text into a field; `end` ends the entry.
    void type(const std::string& text, pcsim::KeyWord end = keys::enter) {
        for (char c : text) run.console.key(*keys::for_char(c));
        run.console.key(end);
    }
    // Presses the command key and answers its name window with `name` and Enter.
    void command_with_name(pcsim::KeyWord command, const std::string& name) {
        run.console.key(command);
        type(name);
    }

    // Puts the bytes into the buffer at the offset, as a recording would have.
    void put_in_buffer(std::int32_t offset, const std::vector<std::uint8_t>& bytes) {
        const std::uint32_t base = state().buffer.linear() + static_cast<std::uint32_t>(offset);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            run.machine.memory().write8(base + static_cast<std::uint32_t>(i), bytes[i]);
    }
    std::vector<std::uint8_t> buffer(std::int32_t offset, std::int32_t count) {
        return run.buffer_bytes(offset, count);
    }

    // Whether a standard box (rows 10 to 12, centred) shows the text now.
    bool box_shows(std::string_view text) {
        const int column = static_cast<int>((80 - text.size()) / 2);
        return run.text_at(11, column, static_cast<int>(text.size())) == text &&
               run.attr_at(11, column) == 0x70;
    }
    // Whether nothing covers the middle of the editor screen (no box, no name window).
    bool no_window() {
        return run.editor.windows().window_count() == 0 &&
               run.text_at(11, 0, 36) == "         Marker Information         ";
    }
    std::string file_name_shown() { return run.text_at(8, 6, 33); }
    std::string marker_offset_shown(int marker) { return run.text_at(14 + marker, 6, 10); }

    void expect_transport(editor::TransportMode mode) {
        EXPECT_EQ(state().transport, mode);
        EXPECT_EQ(run.timer_is_the_systems(), mode == editor::TransportMode::Stopped);
    }

    void finish() {
        EXPECT_EQ(run.run(), testsupport::script_exhausted_status);
        EXPECT_TRUE(run.console.exhausted()) << "the program ended before the script did";
        EXPECT_TRUE(run.machine.faults().empty()) << testing::PrintToString(run.machine.faults());
    }

    testsupport::TempDir dir;
    SteadyCts com1{true};
    EditorRun run;
};

}  // namespace editor_test
