// The editor's one key wait. While a recording or playback runs it polls the driver, keeps the
// position counter (and, while recording, the end-of-data counter) live and notices when a
// playback has run out or a recording's port has stopped answering. The main loop, the yes/no box
// and the line editor all read keys here.
#pragma once

#include "editor/editor_state.h"
#include "editor/screen.h"
#include "editor/transport.h"
#include "pcsim/vio.h"
#include "textwin/text_windows.h"

namespace editor {

class KeyWait {
  public:
    KeyWait(pcsim::OsApi& api, textwin::TextWindows& windows, Screen& screen, Transport& transport,
            const EditorState& state)
        : api_(api), windows_(windows), screen_(screen), transport_(transport), state_(state) {}

    // Returns once a key has been read into `key`, with the caller's viewport, attribute and
    // cursor as they were.
    void wait_key(pcsim::KBDKEYINFO& key);

  private:
    void wait_while_recording(pcsim::KBDKEYINFO& key);
    void wait_while_playing(pcsim::KBDKEYINFO& key);
    bool key_arrived(pcsim::KBDKEYINFO& key);

    pcsim::OsApi& api_;
    textwin::TextWindows& windows_;
    Screen& screen_;
    Transport& transport_;
    const EditorState& state_;
};

}  // namespace editor
