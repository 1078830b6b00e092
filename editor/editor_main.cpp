// The editor program's entry: one editor for the run.
#include "editor/editor_main.h"

#include "editor/editor.h"

namespace editor {

int editor_main(pcsim::Machine& machine, std::string_view start_file) {
    Editor editor(machine);
    return editor.run(start_file);
}

int editor_main(pcsim::Machine& machine, const HostAdditions& additions) {
    Editor editor(machine);
    if (!additions.setup_lines.empty()) editor.set_setup_lines(additions.setup_lines);
    if (additions.watch) additions.watch(editor.state());
    return editor.run();
}

}  // namespace editor
