// The clip built into hotclip's image: samples/hotclip.raw, turned into " DB " lines by rawtodb
// and assembled by NASM when the program is built.
#pragma once

#include "tools/hotclip/hotclip.h"

namespace tools {

ClipBytes builtin_clip();

}  // namespace tools
