// kestrune in a web page: the editor on a machine wired to the page, its files in the page's
// working folder.
#include <unistd.h>

#include "editor/editor_main.h"
#include "host/web/run_in_page.h"

namespace {
// Where the page mounts the folder it keeps across reloads.
constexpr const char* working_folder = "/work";
}  // namespace

int main() {
    if (::chdir(working_folder) != 0) return 1;
    return host::web::run_in_page(
        [](pcsim::Machine& machine) { return editor::editor_main(machine); });
}
