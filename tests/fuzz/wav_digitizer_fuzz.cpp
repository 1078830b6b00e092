// The audio-file digitizer's file-reading entry point: any bytes as a sound file are refused
// with one line, or read as a file the comparator hears from its start, asked at rising model
// times and then after a jump ahead.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/digitizer/wav_cts_source.h"
#include "pcsim/types.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// The input as a file with a name, without touching the disk.
class MemoryFile {
  public:
    MemoryFile(const std::uint8_t* data, std::size_t size)
        : fd_(::memfd_create("fuzz.wav", MFD_CLOEXEC)) {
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

// One tick of the voice drivers' sample clock, and about a quarter second of them.
constexpr pcsim::Clocks tick_clocks = 72;
constexpr int ticks = 4'096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const MemoryFile file(data, size);
    std::string error;
    const auto source = host::WavCtsSource::open(file.path(), error);
    if (!source) {
        require(!error.empty() && error.find('\n') == std::string::npos);
        return 0;
    }
    for (int tick = 0; tick < ticks; ++tick) source->cts_at(tick * tick_clocks);
    // A jump ahead: what lies between is read past, in bounded memory.
    source->cts_at(10 * pcsim::timer_input_hz);
    return 0;
}
