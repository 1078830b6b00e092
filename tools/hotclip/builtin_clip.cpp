// The assembled clip, reached through the symbol its object file defines.
#include "tools/hotclip/builtin_clip.h"

// Defined in builtin_clip.asm; the build checks that the clip has exactly this many bytes.
extern "C" const std::uint8_t hotclip_builtin_clip[tools::hotclip_image::clip_bytes];

namespace tools {

ClipBytes builtin_clip() {
    return ClipBytes{hotclip_builtin_clip};
}

}  // namespace tools
