// The digitizer wired to one COM port, chosen by its PCSIM_COMn setting.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "pcsim/host_links.h"

namespace host {

// Opens the source that `setting` names: "none", "mic", "wav:PATH" or a serial device path
// (anything starting with "/dev/"). "mic" and "wav:PATH" may end in front end options,
// ",plain" for the plain comparator and ",gate=DB" for the gate's threshold. Null with a one-line
// `error` when the setting is invalid or its device or file cannot be opened.
std::unique_ptr<pcsim::CtsSource> open_cts_source(std::string_view setting, std::string& error);

// True when the default capture device opens; asks quietly. COM1's default depends on it.
bool capture_device_available();

}  // namespace host
