// libsndfile's reason for a failure, in the words the other messages use: a failure of the
// system, which libsndfile words "System error : No space left on device.", reads as the
// system words it.
#pragma once

#include <string>
#include <string_view>

namespace clipconv {

inline std::string plain_sound_file_error(std::string_view text) {
    constexpr std::string_view system_prefix = "System error : ";
    if (!text.starts_with(system_prefix)) return std::string(text);
    text.remove_prefix(system_prefix.size());
    if (text.ends_with('.')) text.remove_suffix(1);
    return std::string(text);
}

}  // namespace clipconv
