// The editor's one key wait. While a recording or playback runs it polls the driver, keeps the
// position counter (and, while recording, the end-of-data counter) live and notices when a
// playback has run out or a recording's port has stopped answering. The main loop, the yes/no box
// and the line editor all read keys here.
#pragma once

#include "editor/editor_state.h"
#include "editor/screen.h"
#include "editor/transport.h"
#include "pcsim/speaker_port.h"
#include "pcsim/vio.h"
#include "textwin/text_windows.h"

namespace editor {

class KeyWait {
  public:
    KeyWait(pcsim::OsApi& api, textwin::TextWindows& windows, Screen& screen, Transport& transport,
            const EditorState& state, const pcsim::SpeakerPort& speaker)
        : api_(api),
          windows_(windows),
          screen_(screen),
          transport_(transport),
          state_(state),
          speaker_(speaker) {}

    // Returns once a key has been read into `key`, with the caller's viewport, attribute and
    // cursor as they were.
    void wait_key(pcsim::KBDKEYINFO& key);

  private:
    void wait_while_recording(pcsim::KBDKEYINFO& key);
    void wait_while_playing(pcsim::KBDKEYINFO& key);
    bool key_arrived(pcsim::KBDKEYINFO& key);
    // While playing: once the sound device is lost, a box says so, once until it plays again.
    void tell_if_sound_lost();

    pcsim::OsApi& api_;
    textwin::TextWindows& windows_;
    Screen& screen_;
    Transport& transport_;
    const EditorState& state_;
    const pcsim::SpeakerPort& speaker_;
    bool told_sound_lost_ = false;
};

// The box at start when no sound device was found, and the one when the device is lost.
constexpr std::string_view no_sound_device_message =
    "No sound device was found: the editor plays silently. Press a key.";
constexpr std::string_view sound_device_lost_message =
    "The sound device was lost; the next sound tries to open it again.";

}  // namespace editor
