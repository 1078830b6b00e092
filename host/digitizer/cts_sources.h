// The digitizer wired to one COM port, chosen by its PCSIM_COMn setting.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/expected.h"
#include "pcsim/host_links.h"

namespace host {

// Opens the source that `setting` names: "none", "mic", "wav:PATH" or a serial device path
// (anything starting with "/dev/"). "mic" and "wav:PATH" may end in front end options,
// ",plain" for the plain comparator and ",gate=DB" for the gate's threshold. A one-line error
// when the setting is invalid or its device or file cannot be opened.
base::Expected<std::unique_ptr<pcsim::CtsSource>> open_cts_source(std::string_view setting);

// The audio file a "wav:PATH" setting reads, its front end options left out; empty for any
// other setting. For a check that the file is not also written, as the speaker's file.
std::string digitizer_audio_file(std::string_view setting);

// True when the default capture device opens; asks quietly. COM1's default depends on it.
bool capture_device_available();

}  // namespace host
