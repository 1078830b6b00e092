// Runs a program of the kit on a machine wired to this computer: the settings from the
// environment, the speaker into the sound device or a file, the digitizers on the COM ports,
// the console, and the real-time clock. Everything is taken down again on every way out.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "host/settings/setting_files.h"
#include "pcsim/host_links.h"

namespace pcsim {
class Machine;
}

namespace host {

// Makes the program's console for its machine (and attaches it), or returns null for none.
using ConsoleFactory = std::function<std::unique_ptr<pcsim::HostConsole>(pcsim::Machine&)>;
using Program = std::function<int(pcsim::Machine&)>;

// Whether the program means its speaker to be heard, and how. A player sounds from start to
// end: the device is held throughout. An editor sounds now and then: with the speaker left on
// `auto` the device is held only while something plays (and a moment after), as the resident
// player holds it, so no stream stays open between sounds. A recorder's speaker is not heard:
// with `auto` it goes nowhere, so that no sound device is opened and none paces (or, when it
// does not ask for sound, holds back) the recording.
enum class SpeakerUse { heard, heard_now_and_then, unheard };

// Returns the program's exit status, or 1 after one line on standard error when a setting
// cannot be honoured (the program then never starts). `program_files` are the files the
// program will read and write, so that no setting's file can be one of them.
int run_on_host(std::string_view program_name, const ConsoleFactory& make_console,
                const Program& program, const ProgramFiles& program_files = {},
                SpeakerUse speaker_use = SpeakerUse::heard);

}  // namespace host
