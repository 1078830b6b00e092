// What the fuzz targets share: a failed check ends the run as a fault, a message is checked to
// stay one harmless line, and an input becomes a file with a name without touching the disk.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

inline void require(bool condition) {
    if (!condition) std::abort();
}

// No byte a terminal acts on: C0 controls, DEL, and C1 controls in their UTF-8 form.
inline bool shows_on_one_line(std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x20 || byte == 0x7F) return false;
        if (byte == 0xC2 && at + 1 < text.size() &&
            static_cast<unsigned char>(text[at + 1]) <= 0x9F)
            return false;
    }
    return true;
}

class MemoryFile {
  public:
    MemoryFile(const std::uint8_t* data, std::size_t size)
        : fd_(::memfd_create("fuzz-input", MFD_CLOEXEC)) {
        require(fd_ >= 0);
        for (std::size_t done = 0; done < size;) {
            const ssize_t put = ::write(fd_, data + done, size - done);
            require(put > 0);
            done += static_cast<std::size_t>(put);
        }
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

  private:
    int fd_;
};

}  // namespace fuzz
