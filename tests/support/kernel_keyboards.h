// Whether this user may read a kernel keyboard (/dev/input/event*): hotclip's "auto" key source
// then takes those before it falls back to an X server's key map.
#pragma once

#include <unistd.h>

#include <filesystem>

namespace testsupport {

inline bool kernel_keyboards_readable() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/input", error)) {
        if (entry.path().filename().string().starts_with("event") &&
            ::access(entry.path().c_str(), R_OK) == 0)
            return true;
    }
    return false;
}

}  // namespace testsupport
