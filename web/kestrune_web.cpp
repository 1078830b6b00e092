// kestrune in a web page: the editor on a machine wired to the page, its files in the page's
// working folder, and its state shown beside its screen.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "editor/editor_main.h"
#include "host/web/editor_view.h"
#include "host/web/run_in_page.h"

namespace {
// Where the page mounts the folder it keeps across reloads.
constexpr const char* working_folder = "/work";

host::web::EditorView view_of(const editor::EditorState& state) {
    host::web::EditorView view;
    view.file_name = state.file_name.data();
    view.modified = state.modified != 0;
    view.buffer_linear = state.buffer.linear();
    view.buffer_size = state.buffer_size;
    view.position = state.position;
    view.end_of_data = state.end_of_data;
    std::transform(state.markers.begin(), state.markers.end(), view.markers.begin(),
                   [](const editor::Marker& marker) { return marker.offset; });
    view.begin_marker = state.begin_marker;
    view.end_marker = state.end_marker;
    view.transport = static_cast<std::uint16_t>(state.transport);
    return view;
}

// The information page's lines on how the page is set up.
constexpr std::array<std::string_view, 3> page_setup_lines{
    "In this page the sound is the tab's, the digitizer on COM1 is its microphone",
    "(asked for at the first recording), and the files are the page's working",
    "folder: add files beside the screen; what F4 and F7 save is also downloaded.",
};
}  // namespace

int main() {
    if (::chdir(working_folder) != 0) return 1;
    return host::web::run_in_page("kestrune", [](pcsim::Machine& machine) {
        const editor::HostAdditions additions{
            .watch =
                [&machine](const editor::EditorState& state) {
                    host::web::show_program_view(&machine, [&state] { return view_of(state); });
                },
            .setup_lines = page_setup_lines,
        };
        return editor::editor_main(machine, additions);
    });
}
