// The calls into the page, run on the browser's main thread through emscripten's proxying.
#include "host/web/page_bridge.h"

#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace host::web {

namespace {

// A copy of `bytes` for a call that does not wait for the page, which frees it; null when no
// memory is left for it.
char* page_copy(std::string_view bytes) {
    auto* copy = static_cast<char*>(std::malloc(bytes.size()));
    if (copy != nullptr) std::memcpy(copy, bytes.data(), bytes.size());
    return copy;
}

// The layouts of the rings as the compiler made them, in JSON: each ring's address, its
// counters' and data's byte offsets, and its size in elements. The page and its worklets read
// the rings by these alone.
std::string ring_layouts(const KeyRing& keys, const SoundRing& sound, const CaptureRing& capture) {
    const auto at = [](const void* ring) {
        return std::to_string(reinterpret_cast<std::uintptr_t>(ring));
    };
    const auto field = [](const char* name, std::size_t offset) {
        return std::string("\"") + name + "\":" + std::to_string(offset);
    };
    return "{\"keys\":{\"at\":" + at(&keys) + "," + field("written", offsetof(KeyRing, written)) +
           "," + field("taken", offsetof(KeyRing, taken)) + "," +
           field("bytes", offsetof(KeyRing, bytes)) + "," + field("size", KeyRing::size) +
           "},\"sound\":{\"at\":" + at(&sound) + "," +
           field("written", offsetof(SoundRing, written)) + "," +
           field("taken", offsetof(SoundRing, taken)) + "," +
           field("requests", offsetof(SoundRing, requests)) + "," +
           field("burstStart", offsetof(SoundRing, burst_start)) + "," +
           field("largestBurst", offsetof(SoundRing, largest_burst)) + "," +
           field("gaps", offsetof(SoundRing, gaps)) + "," +
           field("resuming", offsetof(SoundRing, resuming)) + "," +
           field("soundingQuantum", offsetof(SoundRing, sounding_quantum)) + "," +
           field("ahead", offsetof(SoundRing, ahead)) + "," +
           field("samples", offsetof(SoundRing, samples)) + "," + field("size", SoundRing::size) +
           "},\"capture\":{\"at\":" + at(&capture) + "," +
           field("written", offsetof(CaptureRing, written)) + "," +
           field("read", offsetof(CaptureRing, read)) + "," +
           field("samples", offsetof(CaptureRing, samples)) + "," +
           field("size", CaptureRing::size) + "}}";
}

}  // namespace

void write_to_terminal(std::string_view bytes) {
    if (bytes.empty()) return;
    // The page's thread may be busy drawing: the program does not wait for it. The copy is
    // the page's to free once written; the page runs the calls in the order they were made.
    char* copy = page_copy(bytes);
    if (copy == nullptr) return;
    MAIN_THREAD_ASYNC_EM_ASM(
        {
            Module.kitPage.writeToTerminal(UTF8ToString($0, $1));
            _free($0);
        },
        copy, bytes.size());
}

void announce_rings(KeyRing& keys, SoundRing& sound, CaptureRing& capture) {
    const std::string layouts = ring_layouts(keys, sound, capture);
    MAIN_THREAD_EM_ASM({ Module.kitPage.ringsReady(JSON.parse(UTF8ToString($0))); },
                       layouts.c_str());
}

void tell_file_saved(std::string_view path) {
    char* copy = page_copy(path);
    if (copy == nullptr) return;
    MAIN_THREAD_ASYNC_EM_ASM(
        {
            Module.kitPage.fileSaved(UTF8ToString($0, $1));
            _free($0);
        },
        copy, path.size());
}

void ask_for_microphone() {
    MAIN_THREAD_ASYNC_EM_ASM({ Module.kitPage.startMicrophone(); });
}

void tell_view_changed() {
    MAIN_THREAD_ASYNC_EM_ASM({ Module.kitPage.viewChanged(); });
}

void announce_end(int status) {
    MAIN_THREAD_EM_ASM({ Module.kitPage.programEnded($0); }, status);
}

}  // namespace host::web
