// The built kestrune in tmux at 80 x 24 beside the same editor at 80 x 25, given the same keys:
// on every screen and in every window, box and question, the short terminal shows the full
// screen's rows in their order but one blank row, and its cursor on the same cell of text.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/kestrune/kestrune_screen.h"
#include "tests/kestrune/tmux_session.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TmuxSession;
using Capture = TmuxSession::Capture;

std::string joined(const std::vector<std::string>& rows) {
    std::string text;
    for (const auto& row : rows) text += row + "\n";
    return text;
}

// The rows of `full` without row `row`.
std::vector<std::string> without_row(const std::vector<std::string>& full, std::size_t row) {
    std::vector<std::string> rows = full;
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(row));
    return rows;
}

// Whether `short_screen` is `full` without one of its blank rows, with the cursor (when shown)
// on the same cell of the same row of text.
bool fits(const Capture& full, const Capture& short_screen) {
    for (std::size_t row = 0; row < full.rows.size(); ++row) {
        if (!full.rows[row].empty() || without_row(full.rows, row) != short_screen.rows) continue;
        if (!full.cursor_visible) return !short_screen.cursor_visible;
        const int moved_up = full.cursor_row > static_cast<int>(row) ? 1 : 0;
        if (short_screen.cursor_visible && short_screen.cursor_row == full.cursor_row - moved_up &&
            short_screen.cursor_column == full.cursor_column)
            return true;
    }
    return false;
}

void mask_digits(Capture& capture) {
    for (std::string& row : capture.rows) {
        std::replace_if(
            row.begin(), row.end(), [](char c) { return c >= '0' && c <= '9'; }, '#');
    }
}

// Two editors run alike, one on each terminal size.
class TwinEditors {
  public:
    explicit TwinEditors(const std::string& command)
        : full_(command, 80, 25), short_(command, 80, 24) {}

    void send_keys(const std::string& keys, bool literal = false) {
        full_.send_keys(keys, literal);
        short_.send_keys(keys, literal);
    }
    // Esc alone, with a pause after it, so that it is not taken for the start of a sequence.
    void escape() {
        send_keys("Escape");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // Once both show `text`: the short screen is the full one without one blank row. With
    // `running_counters`, the digits are left out of the comparison: the two transports run
    // apart.
    testing::AssertionResult same_screen(const std::string& text, bool running_counters = false) {
        std::optional<Capture> full = full_.capture_when(text);
        if (!full)
            return testing::AssertionFailure() << "80 x 25 never showed " << text << "\n"
                                               << joined(full_.screen());
        std::optional<Capture> short_screen = short_.capture_when(text);
        if (!short_screen)
            return testing::AssertionFailure() << "80 x 24 never showed " << text << "\n"
                                               << joined(short_.screen());
        if (running_counters) {
            mask_digits(*full);
            mask_digits(*short_screen);
        }
        if (full->rows.size() != 25u || short_screen->rows.size() != 24u)
            return testing::AssertionFailure() << "the screens have " << full->rows.size()
                                               << " and " << short_screen->rows.size() << " rows";
        if (fits(*full, *short_screen)) return testing::AssertionSuccess();
        return testing::AssertionFailure()
               << "at " << text << "\n80 x 25, cursor " << full->cursor_row << ","
               << full->cursor_column << (full->cursor_visible ? "" : " hidden") << ":\n"
               << joined(full->rows) << "80 x 24, cursor " << short_screen->cursor_row << ","
               << short_screen->cursor_column << (short_screen->cursor_visible ? "" : " hidden")
               << ":\n"
               << joined(short_screen->rows);
    }
    // Waits until neither shows `text` (a box that goes by itself).
    testing::AssertionResult gone(const std::string& text) {
        for (const TmuxSession* session : {&full_, &short_}) {
            const auto end = std::chrono::steady_clock::now() + TmuxSession::longest_wait;
            while (session->capture_when(text, std::chrono::milliseconds(0))) {
                if (std::chrono::steady_clock::now() >= end)
                    return testing::AssertionFailure() << text << " never went";
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        return testing::AssertionSuccess();
    }
    void expect_both_exit(int status) {
        EXPECT_EQ(full_.wait_for_exit(), status);
        EXPECT_EQ(short_.wait_for_exit(), status);
    }

  private:
    TmuxSession full_;
    TmuxSession short_;
};

void write_bytes(const fs::path& path, std::size_t count) {
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < count; ++i) out.put(static_cast<char>(i * 13 + 1));
}

TEST(KestruneOnAShortTerminal, EveryScreenAndDialogShowsAllItsTextAt80By24) {
    testsupport::TempDir dir;
    write_bytes(dir.root() / "voice.raw", 1000);
    write_bytes(dir.root() / "big.raw", 40'000);  // more than the 32 KB buffer
    fs::create_directory(dir.root() / "folder");
    testsupport::write_tone(dir.root() / "tone.wav", 0.2);  // fits the buffer
    const fs::path speech = testsupport::write_tone(dir.root() / "speech.wav", 20);
    TwinEditors editors(
        "cd " + dir.root().string() + " && " +
        testsupport::kestrune_command("PCSIM_FREE_KB=32 PCSIM_COM2=wav:" + speech.string()));

    // The information page, then the editor screen and its scrolled instructions list.
    ASSERT_TRUE(editors.same_screen("Press <Esc> for editor screen"));
    editors.escape();
    ASSERT_TRUE(editors.same_screen("Buffer Information"));
    for (int i = 0; i < 13; ++i) editors.send_keys("Down");
    ASSERT_TRUE(editors.same_screen("<F10> = Edit marker comments"));
    for (int i = 0; i < 13; ++i) editors.send_keys("Up");
    ASSERT_TRUE(editors.same_screen("<F1> = Information screen"));
    editors.send_keys("F2");
    ASSERT_TRUE(editors.same_screen("Port: COM2"));
    editors.send_keys("F1");
    ASSERT_TRUE(editors.same_screen("Press <Esc> for editor screen"));
    editors.escape();
    ASSERT_TRUE(editors.same_screen("Port: COM2"));
    editors.send_keys("F4");
    ASSERT_TRUE(editors.same_screen("Error opening file."));

    // F3: the name window, the create question, a folder, the too-large question, and F4's
    // question over the partly loaded file.
    editors.send_keys("F3");
    ASSERT_TRUE(editors.same_screen("Load or Create File"));
    editors.send_keys("missing.raw", true);
    ASSERT_TRUE(editors.same_screen("missing.raw"));
    editors.send_keys("Enter");
    ASSERT_TRUE(editors.same_screen("File does not exist. Create new file? (y/n)"));
    editors.send_keys("n", true);
    editors.send_keys("F3");
    ASSERT_TRUE(editors.same_screen("Load or Create File"));
    editors.send_keys("folder", true);
    editors.send_keys("Enter");
    ASSERT_TRUE(editors.same_screen("That name is a folder, not a file."));
    editors.send_keys("F3");
    ASSERT_TRUE(editors.same_screen("Load or Create File"));
    editors.send_keys("big.raw", true);
    editors.send_keys("Enter");
    ASSERT_TRUE(editors.same_screen("File is too large for buffer."));
    editors.send_keys("y", true);
    ASSERT_TRUE(editors.same_screen("File: big.raw"));
    editors.send_keys("F4");
    ASSERT_TRUE(editors.same_screen("The buffer holds only part of this file."));
    editors.send_keys("n", true);

    // Alt-F3, F7 with the markers out of order, F8, F7 and F10.
    editors.send_keys("M-F3");
    ASSERT_TRUE(editors.same_screen("Change Current File Name"));
    editors.escape();
    editors.send_keys("F7");
    ASSERT_TRUE(editors.same_screen("marker is less than or equal to"));
    editors.send_keys("F8");
    ASSERT_TRUE(editors.same_screen("Paste File at `Begin' Marker"));
    editors.send_keys("voice.raw", true);
    editors.send_keys("Enter");
    ASSERT_TRUE(editors.same_screen("│end│ 0000001000 │"));
    editors.send_keys("F7");
    ASSERT_TRUE(editors.same_screen("Copy Marked Section to File"));
    editors.escape();
    editors.send_keys("F10");
    editors.send_keys("opening", true);
    ASSERT_TRUE(editors.same_screen("opening"));
    editors.escape();

    // F9's box, the question on leaving, the question before a load over the changes, and the
    // notice of an audio file.
    editors.send_keys("F9");
    ASSERT_TRUE(editors.same_screen("Erasing marked section..."));
    editors.escape();
    ASSERT_TRUE(editors.same_screen("Buffer modified. Exit anyway? (y/n)"));
    editors.send_keys("n", true);
    editors.send_keys("F3");
    ASSERT_TRUE(editors.same_screen("Load or Create File"));
    editors.send_keys("tone.wav", true);
    editors.send_keys("Enter");
    ASSERT_TRUE(editors.same_screen("Buffer modified. Load anyway? (y/n)"));
    editors.send_keys("y", true);
    ASSERT_TRUE(editors.same_screen("This is an audio file"));
    ASSERT_TRUE(editors.gone("This is an audio file"));
    ASSERT_TRUE(editors.same_screen("File: tone.wav"));

    // The transport's screens: recording from the digitizer on COM2, playing, stopped.
    editors.send_keys("IC");
    ASSERT_TRUE(editors.same_screen("Recording", true));
    editors.send_keys("Space");
    ASSERT_TRUE(editors.same_screen("Stopped", true));
    editors.send_keys("Home");
    editors.send_keys("Enter");
    ASSERT_TRUE(editors.same_screen("Playing", true));
    editors.send_keys("Space");
    ASSERT_TRUE(editors.same_screen("Stopped", true));
    editors.escape();
    ASSERT_TRUE(editors.same_screen("Buffer modified. Exit anyway? (y/n)", true));
    editors.send_keys("y", true);
    editors.expect_both_exit(0);
}

}  // namespace
