// What the page shows of the running program beside its screen: the file it holds, whether its
// buffer has unsaved changes (the page asks before it is left), and where its buffer lies in the
// model's memory with its position, end and markers (the page draws the voice from it). The
// program's thread publishes the view whenever its screen changes; the page's thread reads the
// last one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace pcsim {
class Machine;
}

namespace host::web {

struct EditorView {
    std::string file_name;
    bool modified = false;
    std::uint32_t buffer_linear = 0;  // the buffer's first byte in the model's memory
    std::int32_t buffer_size = 0;
    std::int32_t position = 0;
    std::int32_t end_of_data = 0;
    std::array<std::int32_t, 10> markers{};
    std::uint16_t begin_marker = 0;
    std::uint16_t end_marker = 1;
    std::uint16_t transport = 0;  // 0 stopped, 1 recording, 2 playing
};

// Where the view comes from while a program runs on `machine`: called on the program's thread,
// the one that draws its screen. An empty function (the program has ended) stops the view.
using ViewSource = std::function<EditorView()>;
void show_program_view(pcsim::Machine* machine, ViewSource source);
// Called on the program's thread when its screen may have changed.
void publish_program_view();

}  // namespace host::web
