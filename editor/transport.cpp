// The transport commands and the end of a transport.
#include "editor/transport.h"

#include "editor/moves.h"

namespace editor {

namespace {
// The editor plays and records in plain mode, the whole clip in the buffer, with no file.
constexpr std::uint16_t plain_mode = 0;
constexpr std::uint16_t no_file = 0;
}  // namespace

std::optional<std::string> lost_port_message(int com_port, std::string_view lost) {
    if (lost.empty()) return std::nullopt;
    return "Serial port COM" + std::to_string(com_port + 1) +
           " stopped answering; what was recorded is kept.";
}

std::string no_digitizer_question(int com_port) {
    return "COM" + std::to_string(com_port + 1) +
           " has no digitizer: recording writes silence. Record anyway? (y/n)";
}

std::string port_not_answering_message(int com_port) {
    return "The digitizer on COM" + std::to_string(com_port + 1) +
           " does not answer; nothing was recorded.";
}

void Transport::start_playback(std::int32_t stop_offset) {
    // The editor's arguments always meet the driver's conditions: nothing runs after
    // transport_stop, the start lies inside the buffer and the stop offset at most at its end.
    playback_.play_install();
    playback_.play_start(state_.buffer, buffer_bytes(), plain_mode, no_file,
                         static_cast<std::uint32_t>(stop_offset),
                         static_cast<std::uint32_t>(state_.position));
    state_.transport = TransportMode::Playing;
    screen_.show_playing();
}

void Transport::play_to_end() {
    if (state_.position >= state_.end_of_data) return;
    if (state_.transport == TransportMode::Playing) return;
    transport_stop();
    start_playback(state_.end_of_data);
}

void Transport::play_section() {
    transport_stop();
    // A paste that filled the buffer to its end can leave the begin marker on buffer_size
    // itself; the position then stops on the last byte, as going to that marker does, and the
    // section after it is empty.
    const std::int32_t begin = state_.markers[state_.begin_marker].offset;
    state_.position = marker_position(begin, state_.buffer_size);
    screen_.write_position();
    const std::int32_t end = state_.markers[state_.end_marker].offset;
    if (end <= begin) {
        windows_.message_box(marker_order_message);
        return;
    }
    start_playback(end);
}

void Transport::record(pcsim::KBDKEYINFO& key) {
    if (state_.transport == TransportMode::Recording) return;
    transport_stop();
    // Asked before anything is written: the recording overwrites the buffer from the position
    // as it goes, so a box after its start would come too late for the bytes it had taken.
    if (ports_.source(state_.com_port) == nullptr &&
        !windows_.ask_yes_no(no_digitizer_question(state_.com_port), key)) {
        return;
    }
    if (!ports_.line_lost(state_.com_port).empty()) {
        windows_.message_box(port_not_answering_message(state_.com_port));
        return;
    }
    record_.rec_install();
    record_.rec_start(state_.buffer, buffer_bytes(), plain_mode, no_file,
                      static_cast<std::uint16_t>(state_.com_port + 1),
                      static_cast<std::uint32_t>(state_.position));
    recording_start_ = static_cast<std::uint32_t>(state_.position);
    recording_port_ = state_.com_port;
    state_.transport = TransportMode::Recording;
    screen_.show_recording();
    state_.modified = 1;
}

void Transport::next_port() {
    state_.com_port = static_cast<std::uint16_t>((state_.com_port + 1) % com_port_count);
    screen_.write_port_name();
}

void Transport::follow_recording() {
    std::uint32_t bytes_recorded = 0;
    std::uint32_t position = 0;
    record_.rec_status(bytes_recorded, position);
    state_.position = static_cast<std::int32_t>(position);
    screen_.write_position();
    // A recording that has passed the buffer's last byte has reached it, whether or not a look
    // at the driver happened to see it there.
    const bool wrapped =
        std::uint64_t{recording_start_} + bytes_recorded >= std::uint64_t{buffer_bytes()};
    const std::int32_t reached = wrapped ? state_.buffer_size - 1 : state_.position;
    if (reached > state_.end_of_data) {
        state_.end_of_data = reached;
        screen_.write_end_of_data();
    }
}

bool Transport::stop_if_port_lost() {
    if (state_.transport != TransportMode::Recording) return false;
    const std::optional<std::string> message =
        lost_port_message(recording_port_, ports_.line_lost(recording_port_));
    if (!message) return false;
    transport_stop();
    windows_.message_box(*message);
    return true;
}

bool Transport::follow_playback() {
    std::uint32_t bytes_played = 0;
    std::uint32_t position = 0;
    const std::uint16_t activity = playback_.play_status(bytes_played, position);
    state_.position = static_cast<std::int32_t>(position);
    return activity != 0;
}

void Transport::transport_stop() {
    const KeepViewportAndAttr keep(windows_);
    windows_.set_attr(attr::normal);
    switch (state_.transport) {
        case TransportMode::Recording:
            record_.rec_stop();
            follow_recording();
            record_.rec_remove();
            break;
        case TransportMode::Playing:
            playback_.play_stop();
            follow_playback();
            screen_.write_position();
            playback_.play_remove();
            break;
        case TransportMode::Stopped:
            break;
    }
    state_.transport = TransportMode::Stopped;
    screen_.show_stopped();
}

}  // namespace editor
