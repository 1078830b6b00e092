// The calls into the page, run on the browser's main thread through emscripten's proxying.
#include "host/web/page_bridge.h"

#include <emscripten/emscripten.h>

#include <cstdlib>
#include <cstring>

namespace host::web {

void write_to_terminal(std::string_view bytes) {
    if (bytes.empty()) return;
    // The page's thread may be busy drawing: the program does not wait for it. The copy is
    // the page's to free once written; the page runs the calls in the order they were made.
    auto* copy = static_cast<char*>(std::malloc(bytes.size()));
    if (copy == nullptr) return;
    std::memcpy(copy, bytes.data(), bytes.size());
    MAIN_THREAD_ASYNC_EM_ASM(
        {
            Module.kitPage.writeToTerminal(UTF8ToString($0, $1));
            _free($0);
        },
        copy, bytes.size());
}

void announce_rings(KeyRing& keys, SoundRing& sound, CaptureRing& capture) {
    MAIN_THREAD_EM_ASM({ Module.kitPage.ringsReady($0, $1, $2); }, &keys, &sound, &capture);
}

void ask_for_microphone() {
    MAIN_THREAD_ASYNC_EM_ASM({ Module.kitPage.startMicrophone(); });
}

void announce_end(int status) {
    MAIN_THREAD_EM_ASM({ Module.kitPage.programEnded($0); }, status);
}

}  // namespace host::web
