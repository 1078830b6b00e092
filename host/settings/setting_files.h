// The files a run will use, checked before any of them is opened: the WAV file the speaker
// writes, the sound files the digitizers read, and the files the program itself reads and
// writes. Writing a file that is also read or written by another use would destroy it, and a
// named pipe named as a sound file could not serve and would hold its open for ever.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "host/settings/settings.h"

namespace host {

// A file the program uses, by the name it was given, and what it is called in a message
// ("the clip to play").
struct ProgramFile {
    std::string role;
    std::string path;
    bool written = false;
};
using ProgramFiles = std::vector<ProgramFile>;

// A one-line reason when a file written by one use (the speaker's WAV file, or a
// program file marked written) is the same file as any other use, by device and inode (links
// and other names included; for files not yet there, by their resolved path; a device such as
// /dev/null may serve several uses), or when a wav: setting names a named pipe or a socket.
// `audio_file_of` gives the sound file that a COM port's setting reads, or "" for none; the
// default takes what follows "wav:" whole, for settings that carry no digitizer options.
using DigitizerFileOf = std::function<std::string(std::string_view setting)>;
std::string whole_wav_path(std::string_view setting);
base::Expected<void> check_setting_files(const Settings& settings,
                                         const ProgramFiles& program_files,
                                         const DigitizerFileOf& audio_file_of = whole_wav_path);

}  // namespace host
