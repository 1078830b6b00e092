// Listing the sound devices.
#include "host/sound/device_list.h"

#include "host/sound/quiet_sdl_audio.h"

namespace host {

// Prints the playback devices and then the microphones, and answers with an exit status. Each kind
// is queried and printed before the next, so a failure on the microphones returns 1 with the
// outputs already listed.
std::optional<int> answer_list_devices(const std::vector<std::string>& args, std::FILE* out) {
    // The size is tested first, which makes reading args[1] here and args[0] below valid.
    if (args.size() != 2 || args[1] != "--list-devices") return std::nullopt;
    struct Kind {
        bool capture;
        const char* heading;
    };
    for (const Kind kind : {Kind{false, "Sound outputs (PCSIM_SPEAKER=device:NAME):"},
                            Kind{true, "Microphones (PCSIM_COM1=mic:NAME, or any COM port):"}}) {
        const base::Expected<std::vector<std::string>> names = sdl_device_names(kind.capture);
        if (!names) {
            std::fprintf(stderr, "%s: the sound devices cannot be listed: %s\n", args[0].c_str(),
                         names.error().c_str());
            return 1;
        }
        std::fprintf(out, "%s\n", kind.heading);
        if (names->empty()) std::fprintf(out, "  (none)\n");
        for (const std::string& name : *names) std::fprintf(out, "  %s\n", name.c_str());
    }
    return 0;
}

}  // namespace host
