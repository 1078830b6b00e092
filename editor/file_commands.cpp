// The file commands: load or create, change the file name, save, copy the marked section,
// paste a file, erase the marked section and truncate. Their keys are bound in the key table;
// the commands themselves do nothing yet, so those keys leave everything as it was, a running
// transport included.
#include "editor/editor.h"

namespace editor {

void Editor::load_file() {}
void Editor::change_file_name() {}
void Editor::save_data() {}
void Editor::copy_section() {}
void Editor::paste_file() {}
void Editor::erase_section() {}
void Editor::truncate_data() {}

}  // namespace editor
