// The editor program: start-up, the screen, the information page and the main loop that reads
// every key through the key wait and runs the command bound to it, until Esc ends it. One
// object holds the machine's services, the text windows, both drivers and the state.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "drivers/playback_driver.h"
#include "drivers/record_driver.h"
#include "editor/editor_state.h"
#include "editor/file_transfer.h"
#include "editor/info_screen.h"
#include "editor/key_dispatch.h"
#include "editor/key_wait.h"
#include "editor/moves.h"
#include "editor/screen.h"
#include "editor/transport.h"
#include "pcsim/machine.h"
#include "pcsim/vio.h"
#include "textwin/text_windows.h"

namespace editor {

constexpr std::string_view exit_question = "Buffer modified. Exit anyway? (y/n)";

namespace exit_status {
constexpr int left_with_esc = 0;
constexpr int start_failed = 1;
}  // namespace exit_status

class Editor {
  public:
    // Builds the parts and registers the drivers' handlers; nothing is shown or hooked yet.
    explicit Editor(pcsim::Machine& machine);
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    // The whole program: returns 1 after a failed start-up (its message printed, the screen
    // untouched) and 0 once the user has left with Esc. `start_file` (up to 63 characters),
    // when not empty, is loaded once the information page is left, with F3's questions and
    // messages, as if it had been typed into F3's window.
    int run(std::string_view start_file = {});

    // The information page's lines on how the host is set up (native_setup_lines unless set);
    // the lines must outlive the editor.
    void set_setup_lines(std::span<const std::string_view> lines) { setup_lines_ = lines; }

    // The state, for the host and tests to look at, and for tests to set up between keys.
    const EditorState& state() const { return state_; }
    EditorState& state() { return state_; }
    const textwin::TextWindows& windows() const { return windows_; }

  private:
    enum class Next { keep_going, leave };
    Next run_command(KeyCommand command);
    Next leave();
    void scroll_up();
    void scroll_down();

    // Positioning and markers (positioning.cpp).
    void move_position(Move move);
    void go_to_marker(std::uint8_t marker);
    void set_marker(std::uint8_t marker);
    void next_begin_marker();
    void next_end_marker();
    void edit_marker_comments();

    // File operations (file_commands.cpp).
    void load_file();
    void load_named_file(const std::array<char, file_name_bytes>& name);
    void change_file_name();
    void save_data();
    void copy_section();
    void paste_file();
    void erase_section();
    void truncate_data();
    void write_file_name();
    void keep_failed_load_in_view();
    bool names_a_folder(const std::string& name);
    bool is_partly_loaded_file(const std::string& name);
    // False when the user declines to cut a partly loaded file to the buffer's part of it.
    bool may_write_buffer_over(const std::string& name);
    void tell_if_audio_file(std::int32_t offset, std::int32_t length);

    pcsim::Machine& machine_;
    pcsim::OsApi api_;
    textwin::TextWindows windows_;
    drivers::PlaybackDriver playback_;
    drivers::RecordDriver record_;
    EditorState state_;
    std::span<const std::string_view> setup_lines_ = native_setup_lines;
    Screen screen_;
    Transport transport_;
    KeyWait key_wait_;
    FileTransfer files_;
    // The main loop's key record, also the one ask_yes_no reads into.
    pcsim::KBDKEYINFO main_key_{};
};

}  // namespace editor
