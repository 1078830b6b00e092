// The positioning and marker commands: moves of the position, going to and setting markers,
// choosing the begin and end markers, and editing the marker comments. Their keys are bound in
// the key table; the commands themselves do nothing yet, so those keys leave everything as it
// was, a running transport included.
#include "editor/editor.h"

namespace editor {

void Editor::back_256() {}
void Editor::forward_256() {}
void Editor::back_1() {}
void Editor::forward_1() {}
void Editor::back_8192() {}
void Editor::forward_8192() {}
void Editor::go_to_start() {}
void Editor::go_to_end() {}
void Editor::go_to_marker(std::uint8_t /*marker*/) {}
void Editor::set_marker(std::uint8_t /*marker*/) {}
void Editor::next_begin_marker() {}
void Editor::next_end_marker() {}
void Editor::edit_marker_comments() {}

}  // namespace editor
