// The program's view, taken on its thread and read by the page under one lock; the voice's
// overview read from the model's memory, whose bytes any thread may read.
#include "host/web/editor_view.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <mutex>
#include <vector>

#include "host/web/page_bridge.h"
#include "pcsim/machine.h"

namespace host::web {

namespace {

std::mutex view_mutex;
pcsim::Machine* viewed_machine = nullptr;  // guarded by view_mutex
EditorView published;                      // guarded by view_mutex
bool has_view = false;                     // guarded by view_mutex
std::uint32_t view_generation = 0;         // guarded by view_mutex
// The source is the program thread's alone: it is set and called there.
ViewSource view_source;

// A name in JSON: quotes, backslashes and control characters escaped.
std::string json_text(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + '"';
}

std::string json_of(const EditorView& view, std::uint32_t generation) {
    std::string markers;
    for (const std::int32_t offset : view.markers) {
        if (!markers.empty()) markers += ',';
        markers += std::to_string(offset);
    }
    return "{\"generation\":" + std::to_string(generation) +
           ",\"file\":" + json_text(view.file_name) +
           ",\"modified\":" + (view.modified ? "true" : "false") +
           ",\"bufferSize\":" + std::to_string(view.buffer_size) +
           ",\"position\":" + std::to_string(view.position) +
           ",\"endOfData\":" + std::to_string(view.end_of_data) + ",\"markers\":[" + markers +
           "],\"beginMarker\":" + std::to_string(view.begin_marker) +
           ",\"endMarker\":" + std::to_string(view.end_marker) +
           ",\"transport\":" + std::to_string(view.transport) + "}";
}

bool same_view(const EditorView& a, const EditorView& b) {
    return a.file_name == b.file_name && a.modified == b.modified &&
           a.buffer_linear == b.buffer_linear && a.buffer_size == b.buffer_size &&
           a.position == b.position && a.end_of_data == b.end_of_data && a.markers == b.markers &&
           a.begin_marker == b.begin_marker && a.end_marker == b.end_marker &&
           a.transport == b.transport;
}

}  // namespace

void show_program_view(pcsim::Machine* machine, ViewSource source) {
    view_source = std::move(source);
    std::lock_guard lock(view_mutex);
    viewed_machine = view_source ? machine : nullptr;
    has_view = false;
    ++view_generation;
}

void publish_program_view() {
    if (!view_source) return;
    const EditorView view = view_source();
    {
        std::lock_guard lock(view_mutex);
        if (has_view && same_view(view, published)) return;
        published = view;
        has_view = true;
        ++view_generation;
    }
    tell_view_changed();
}

}  // namespace host::web

// Called by the page on its own thread: the program's last view as JSON ("null" while there is
// none), valid until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* kit_program_view() {
    static std::string text;
    std::lock_guard lock(host::web::view_mutex);
    text = host::web::has_view
               ? host::web::json_of(host::web::published, host::web::view_generation)
               : "null";
    return text.c_str();
}

// Called by the page on its own thread: the share of 1-bits in each of `count` equal stretches
// of the buffer's first `bytes` bytes, into `shares`. Returns 0, or 1 while there is no buffer to
// read (no view, or a range outside it).
extern "C" EMSCRIPTEN_KEEPALIVE int kit_voice_overview(float* shares, std::uint32_t count,
                                                       std::uint32_t bytes) {
    std::lock_guard lock(host::web::view_mutex);
    const host::web::EditorView& view = host::web::published;
    if (!host::web::has_view || host::web::viewed_machine == nullptr || count == 0 ||
        bytes > static_cast<std::uint32_t>(std::max(view.buffer_size, 0)) ||
        !pcsim::Memory::contains(view.buffer_linear, bytes)) {
        return 1;
    }
    const pcsim::Memory& memory = host::web::viewed_machine->memory();
    for (std::uint32_t column = 0; column < count; ++column) {
        const std::uint32_t from =
            static_cast<std::uint32_t>(std::uint64_t{bytes} * column / count);
        const std::uint32_t to =
            static_cast<std::uint32_t>(std::uint64_t{bytes} * (column + 1) / count);
        std::uint32_t ones = 0;
        for (std::uint32_t at = from; at < to; ++at)
            ones +=
                static_cast<std::uint32_t>(std::popcount(memory.read8(view.buffer_linear + at)));
        shares[column] =
            to > from ? static_cast<float>(ones) / static_cast<float>(8 * (to - from)) : 0.0f;
    }
    return 0;
}
