// The transport, the tape-recorder side of the editor: play to the end of the data, play the
// marked section, record at the current position, stop, and the digitizer's port. The drivers
// do the work over the buffer; this keeps `transport`, the position and the status word in step
// with them. A driver is installed right before each start and removed when the transport
// stops, so the timer runs at its standard rate whenever nothing plays or records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "drivers/playback_driver.h"
#include "drivers/record_driver.h"
#include "editor/editor_state.h"
#include "editor/screen.h"
#include "pcsim/serial_ports.h"
#include "textwin/text_windows.h"

namespace editor {

constexpr std::string_view marker_order_message =
    "`End' marker is less than or equal to `begin' marker.";

// The question before a recording on COM`com_port + 1`, where nothing is wired.
std::string no_digitizer_question(int com_port);
// The box instead of a recording on COM`com_port + 1` when its digitizer has stopped answering
// before the recording began.
std::string port_not_answering_message(int com_port);

// The box that ends a recording on COM`com_port + 1` once `lost` (the port's own account of
// why it can no longer be read) is not empty; nothing while the port answers.
std::optional<std::string> lost_port_message(int com_port, std::string_view lost);

class Transport {
  public:
    Transport(drivers::PlaybackDriver& playback, drivers::RecordDriver& record,
              const pcsim::SerialPorts& ports, textwin::TextWindows& windows, Screen& screen,
              EditorState& state)
        : playback_(playback),
          record_(record),
          ports_(ports),
          windows_(windows),
          screen_(screen),
          state_(state) {}

    // Enter: plays from the position to the end of the data, unless already playing or there
    // is nothing after the position.
    void play_to_end();
    // Tab: plays from the begin marker up to the end marker, restarting a running playback.
    void play_section();
    // Insert: records from the position, unless already recording. A port with no digitizer
    // would record silence over the buffer: the user is asked first (the answer read into
    // `key`); a port whose digitizer no longer answers records nothing, and a box says why.
    void record(pcsim::KBDKEYINFO& key);
    // Space.
    void stop() { transport_stop(); }
    // F2: the next of COM1 to COM4; a running recording keeps its port.
    void next_port();

    // Ends whatever runs, takes the driver's final position and shows "Stopped  ".
    void transport_stop();

    // While recording: the live position into the state and onto the screen, and the end of
    // data raised to the largest position reached (the buffer's last byte once it wrapped).
    void follow_recording();
    // While recording: once the recording's port has stopped answering, stops as Space does,
    // keeping what was recorded, shows why and answers true.
    bool stop_if_port_lost();
    // While playing: the live position into the state; false once the playback has ended.
    bool follow_playback();

  private:
    void start_playback(std::int32_t stop_offset);
    std::uint32_t buffer_bytes() const { return static_cast<std::uint32_t>(state_.buffer_size); }

    drivers::PlaybackDriver& playback_;
    drivers::RecordDriver& record_;
    const pcsim::SerialPorts& ports_;
    textwin::TextWindows& windows_;
    Screen& screen_;
    EditorState& state_;
    // Where the running recording started, so that a wrap is known from the bytes recorded.
    std::uint32_t recording_start_ = 0;
    // The port the running recording reads (0 to 3): F2 changes only the next recording's.
    int recording_port_ = 0;
};

}  // namespace editor
