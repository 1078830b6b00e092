// Screen coordinates computed from a viewport, kept in 16 bits without wrapping: a sum that
// would pass 0FFFFh stays there, far off the screen, so the Vio calls refuse it instead of a
// wrapped value landing on row or column 0.
#pragma once

#include <algorithm>
#include <cstdint>

namespace textwin {

constexpr std::uint16_t screen_position(long value) {
    return static_cast<std::uint16_t>(std::clamp(value, 0L, 0xFFFFL));
}

}  // namespace textwin
