// The editor program's entry: one editor for the run.
#include "editor/editor_main.h"

#include "editor/editor.h"

namespace editor {

int editor_main(pcsim::Machine& machine, std::string_view start_file, const StateWatch& watch) {
    Editor editor(machine);
    if (watch) watch(editor.state());
    return editor.run(start_file);
}

}  // namespace editor
