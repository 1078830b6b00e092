// The key wait with live counters.
#include "editor/key_wait.h"

namespace editor {

namespace {
constexpr pcsim::HKBD keyboard_handle = 0;
}

bool KeyWait::key_arrived(pcsim::KBDKEYINFO& key) {
    // The no-wait read gives up the processor until the clock's next batch when no key is
    // waiting, so a running transport costs little while the counters still move smoothly.
    api_.KbdCharIn(key, pcsim::KbdWait::no_wait, keyboard_handle);
    return key.fbStatus != 0;
}

void KeyWait::wait_while_recording(pcsim::KBDKEYINFO& key) {
    do {
        transport_.follow_recording();
        // A port that went away ends the recording; the wait goes on as when stopped.
        if (transport_.stop_if_port_lost()) {
            api_.KbdCharIn(key, pcsim::KbdWait::wait, keyboard_handle);
            return;
        }
    } while (!key_arrived(key));
}

void KeyWait::tell_if_sound_lost() {
    const bool lost = !speaker_.unheard().empty();
    if (lost && !told_sound_lost_) windows_.message_box(sound_device_lost_message);
    told_sound_lost_ = lost;
}

void KeyWait::wait_while_playing(pcsim::KBDKEYINFO& key) {
    for (;;) {
        tell_if_sound_lost();
        const bool still_playing = transport_.follow_playback();
        if (!still_playing) transport_.transport_stop();
        screen_.write_position();
        if (key_arrived(key)) return;
        // Once the playback has run out, the counter stands at the last byte played and
        // nothing on the screen changes any more until a key comes.
        if (!still_playing) {
            api_.KbdCharIn(key, pcsim::KbdWait::wait, keyboard_handle);
            return;
        }
    }
}

void KeyWait::wait_key(pcsim::KBDKEYINFO& key) {
    const KeepViewportAndAttr keep(windows_);
    windows_.set_attr(attr::normal);
    switch (state_.transport) {
        case TransportMode::Stopped:
            api_.KbdCharIn(key, pcsim::KbdWait::wait, keyboard_handle);
            break;
        case TransportMode::Recording:
            wait_while_recording(key);
            break;
        case TransportMode::Playing:
            wait_while_playing(key);
            break;
    }
}

}  // namespace editor
