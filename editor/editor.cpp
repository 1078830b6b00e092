// The editor's main loop, its key dispatch and leaving the editor.
#include "editor/editor.h"

#include "editor/info_screen.h"
#include "editor/start_up.h"

namespace editor {

// Members are built in the order the class declares them, not the order listed here, so a part may
// use in its constructor only what is declared above it: the windows need the OS interface, and
// the transport needs both drivers and the screen. The key-wait callback holds this object's
// address, so the editor has to stay where it was built.
Editor::Editor(pcsim::Machine& machine)
    : machine_(machine),
      api_(machine),
      windows_(api_),
      playback_(machine),
      record_(machine),
      screen_(windows_, api_, state_),
      transport_(playback_, record_, machine.serial_ports(), windows_, screen_, state_),
      key_wait_(api_, windows_, screen_, transport_, state_, machine.speaker()),
      files_(machine, windows_, state_, main_key_) {
    // The line editor and the yes/no box read their keys here too, so the counters stay live
    // while a dialog is open.
    windows_.set_key_wait([this](pcsim::KBDKEYINFO& key) { key_wait_.wait_key(key); });
}

int Editor::run(std::string_view start_file) {
    // Start-up comes before any drawing, so a failure returns with the screen as it was.
    if (editor_start(machine_, playback_, api_, windows_.video_mode(), state_) !=
        StartResult::ready) {
        return exit_status::start_failed;
    }
    screen_.draw_editor_screen();
    // Said on standard error too, but that is hidden behind the editor's screen until it ends.
    if (!machine_.speaker().unheard().empty())
        windows_.ask_yes_no(no_sound_device_message, main_key_);
    // The page follows whichever way the sound question was answered, since that result is not
    // used.
    show_information_screen(windows_, api_, main_key_, setup_lines_);
    if (!start_file.empty()) {
        // The array starts zeroed and at most 63 characters are copied, so the last byte stays a
        // terminator; a 70-character name would be cut to its first 63.
        std::array<char, file_name_bytes> name{};
        start_file.copy(name.data(), name.size() - 1);
        load_named_file(name);
    }
    for (;;) {
        key_wait_.wait_key(main_key_);
        // The command is worked out and held apart from the key record before it runs, because a
        // yes/no box opened by the command reads its answer into that same record. A key with no
        // command gives an empty optional and the loop just waits again.
        const std::optional<KeyCommand> command =
            command_for_key(main_key_.chChar, main_key_.chScan);
        if (command && run_command(*command) == Next::leave) return exit_status::left_with_esc;
    }
}

Editor::Next Editor::run_command(KeyCommand command) {
    switch (command.command) {
        case Command::play_to_end:
            transport_.play_to_end();
            break;
        case Command::play_section:
            transport_.play_section();
            break;
        case Command::record:
            transport_.record(main_key_);
            break;
        case Command::stop:
            transport_.stop();
            break;
        case Command::next_port:
            transport_.next_port();
            break;
        case Command::leave:
            // The one case whose result can end the main loop; the others break out to keep_going.
            return leave();
        case Command::information_screen:
            show_information_screen(windows_, api_, main_key_, setup_lines_);
            break;
        case Command::scroll_up:
            scroll_up();
            break;
        case Command::scroll_down:
            scroll_down();
            break;
        case Command::set_marker:
            set_marker(command.marker);
            break;
        case Command::go_to_marker:
            go_to_marker(command.marker);
            break;
        case Command::back_256:
        case Command::forward_256:
        case Command::back_1:
        case Command::forward_1:
        case Command::back_8192:
        case Command::forward_8192:
        case Command::go_to_start:
        case Command::go_to_end:
            // The result is dereferenced unchecked, so each command grouped here must have an
            // entry in move_of.
            move_position(*move_of(command.command));
            break;
        case Command::next_begin_marker:
            next_begin_marker();
            break;
        case Command::next_end_marker:
            next_end_marker();
            break;
        case Command::edit_marker_comments:
            edit_marker_comments();
            break;
        case Command::load_file:
            load_file();
            break;
        case Command::change_file_name:
            change_file_name();
            break;
        case Command::save_data:
            save_data();
            break;
        case Command::copy_section:
            copy_section();
            break;
        case Command::paste_file:
            paste_file();
            break;
        case Command::erase_section:
            erase_section();
            break;
        case Command::truncate_data:
            truncate_data();
            break;
    }
    return Next::keep_going;
}

void Editor::scroll_up() {
    // The index is unsigned: without the test, a step up from 0 would wrap to 65535.
    if (state_.key_list_top > 0) --state_.key_list_top;
    screen_.draw_key_list();
}

void Editor::scroll_down() {
    // Stops at the last allowed top line: 12 becomes 13, and 13 stays 13.
    if (state_.key_list_top < key_list_top_max) ++state_.key_list_top;
    screen_.draw_key_list();
}

Editor::Next Editor::leave() {
    // The box reads its key through the key wait, so a running transport goes on and its
    // counters stay live while the question is shown.
    if (state_.modified != 0 && !windows_.ask_yes_no(exit_question, main_key_))
        return Next::keep_going;
    // Reached only once leaving is settled, so declining the question leaves a recording or
    // playback untouched.
    transport_.transport_stop();
    windows_.set_attr(attr::normal);
    // The viewport may still be that of the last field written, so it is widened first for the
    // clearing to cover the whole screen.
    windows_.set_viewport(whole_screen.top, whole_screen.left, whole_screen.height,
                          whole_screen.width);
    windows_.clear_viewport();
    api_.VioSetCurPos(0, 0, 0);
    return Next::leave;
}

}  // namespace editor
