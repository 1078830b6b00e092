// The editor program's entry on a machine.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "editor/editor_state.h"
#include "pcsim/machine.h"

namespace editor {

// Runs the editor on the machine, loading `start_file` (when not empty) once the information
// page is left; returns the exit status: 0 after Esc, 1 after a failed start-up (its message
// printed on standard output, the screen untouched).
int editor_main(pcsim::Machine& machine, std::string_view start_file = {});

// What a host other than the native one adds: `watch`, when given, is handed the editor's state
// before it starts, for a host that shows it beside the screen (the state lives until the
// editor returns and is the editor's thread's alone); `setup_lines` say on the information page
// how the host is set up, instead of the native settings.
struct HostAdditions {
    std::function<void(const EditorState&)> watch;
    std::span<const std::string_view> setup_lines;
};
int editor_main(pcsim::Machine& machine, const HostAdditions& additions);

}  // namespace editor
