// The host's left Shift key for the PC model, chosen by the PCSIM_SHIFT setting: "auto" (every
// readable keyboard under /dev/input, else the X server's keys), "evdev:PATH" (one input device) or
// "file:PATH" (down while the file's first byte is '1').
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/expected.h"
#include "pcsim/host_links.h"

namespace host {

constexpr std::string_view shift_setting_name = "PCSIM_SHIFT";
constexpr std::string_view default_shift_setting = "auto";

// Opens the source that `setting` names; a one-line reason (without the variable's name) when
// the setting is invalid or its device or file cannot be read.
base::Expected<std::unique_ptr<pcsim::ShiftKeySource>> open_shift_source(std::string_view setting);

}  // namespace host
