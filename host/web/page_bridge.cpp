// The calls into the page, run on the browser's main thread through emscripten's proxying.
#include "host/web/page_bridge.h"

#include <emscripten/emscripten.h>

namespace host::web {

void write_to_terminal(std::string_view bytes) {
    if (bytes.empty()) return;
    MAIN_THREAD_EM_ASM({ Module.kitPage.writeToTerminal(UTF8ToString($0, $1)); }, bytes.data(),
                       bytes.size());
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
