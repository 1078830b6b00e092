// The editor's start-up steps.
#include "editor/start_up.h"

#include "drivers/sample_clock.h"

namespace editor {

void read_video_mode(pcsim::OsApi& api, pcsim::VIOMODEINFO& mode) {
    mode.cb = pcsim::vio_mode_info_size;
    api.VioGetMode(mode, 0);
}

std::optional<Buffer> allocate_buffer(pcsim::Machine& machine) {
    using namespace buffer_search;
    for (std::int32_t size = largest_bytes; size >= smallest_bytes; size -= step_bytes) {
        const auto paragraphs = static_cast<std::uint32_t>(size / paragraph_bytes);
        if (auto segment = machine.dos().allocate(paragraphs)) {
            const pcsim::FarPtr address{*segment, 0};
            machine.memory().fill(address.linear(), static_cast<std::uint32_t>(size), 0);
            return Buffer{address, size};
        }
    }
    return std::nullopt;
}

StartResult editor_start(pcsim::Machine& machine, drivers::PlaybackDriver& playback,
                         pcsim::OsApi& api, pcsim::VIOMODEINFO& mode, EditorState& state) {
    // The drivers refuse to install on a processor older than the 80286, which makes their
    // install the processor check. The driver is installed again for each playback.
    if (playback.play_install() == drivers::clock_result::processor_too_old) {
        machine.dos().print(processor_message);
        return StartResult::processor_too_old;
    }
    playback.play_remove();

    read_video_mode(api, mode);

    const std::optional<Buffer> buffer = allocate_buffer(machine);
    if (!buffer) {
        machine.dos().print(memory_message);
        return StartResult::no_buffer;
    }
    state = EditorState{};
    state.buffer = buffer->address;
    state.buffer_size = buffer->size_bytes;
    return StartResult::ready;
}

}  // namespace editor
