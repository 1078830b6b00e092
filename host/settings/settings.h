// The machine's wiring to this computer, read from the environment as an emulator reads its
// configuration: PCSIM_SPEAKER, PCSIM_COM1 to PCSIM_COM4, PCSIM_CPU and PCSIM_FREE_KB.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.h"
#include "pcsim/cpu.h"

namespace host {

struct Settings {
    std::string speaker = "auto";
    // Empty for a port whose variable is unset or empty: COM1 then takes the microphone when a
    // capture device exists, the others nothing.
    std::array<std::string, 4> com_ports{};
    pcsim::ProcessorClass processor = pcsim::ProcessorClass::i80286;
    unsigned free_kb = 600;
};

using Environment = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment.
Environment process_environment();

// Reads the settings; on a value that cannot be honoured, says why instead (one line naming
// the variable).
base::Expected<Settings> read_settings(const Environment& environment);

}  // namespace host
