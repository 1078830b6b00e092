// Start-up of the editor: the processor check through the playback driver's install, the
// video mode, the search for the largest sample buffer, and the start values of the state.
#pragma once

#include <cstdint>
#include <optional>

#include "drivers/playback_driver.h"
#include "editor/editor_state.h"
#include "pcsim/machine.h"
#include "pcsim/vio.h"

namespace editor {

namespace buffer_search {
constexpr std::int32_t largest_bytes = 524'288;
constexpr std::int32_t smallest_bytes = 32'768;
constexpr std::int32_t step_bytes = 4'096;
constexpr std::int32_t paragraph_bytes = 16;
}  // namespace buffer_search

enum class StartResult { ready, processor_too_old, no_buffer };

constexpr const char* processor_message = "This program requires an 80286 or equivalent CPU.\n";
constexpr const char* memory_message = "Unable to allocate at least 32k of memory.\n";

// Fills the mode record that the text-window layer consults.
void read_video_mode(pcsim::OsApi& api, pcsim::VIOMODEINFO& mode);

// The sample buffer: one zero-filled block of the largest size from 524,288 bytes down to
// 32,768 in steps of 4,096 that DOS can give, or nothing when none of them can be had.
struct Buffer {
    pcsim::FarPtr address;
    std::int32_t size_bytes;
};
std::optional<Buffer> allocate_buffer(pcsim::Machine& machine);

// Runs the start-up steps. On success the state holds its start values and the buffer; on a
// failure the message has been printed to standard output and nothing was shown on screen.
StartResult editor_start(pcsim::Machine& machine, drivers::PlaybackDriver& playback,
                         pcsim::OsApi& api, pcsim::VIOMODEINFO& mode, EditorState& state);

}  // namespace editor
