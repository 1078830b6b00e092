// Left Shift from the first byte of a file.
#include "host/shift/file_shift_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/settings/quoted_value.h"

namespace host {

namespace {
constexpr char down_byte = '1';

// O_NONBLOCK: a FIFO given by mistake must not hold up the timer interrupt.
int open_for_reading(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}
}  // namespace

std::unique_ptr<FileShiftSource> FileShiftSource::open(const std::string& path,
                                                       std::string& error) {
    if (path.empty()) {
        error = "the setting \"file:\" needs a file name after the colon";
        return nullptr;
    }
    const int fd = open_for_reading(path);
    if (fd < 0) {
        error = "cannot read " + quote_value(path) + ": " + std::strerror(errno);
        return nullptr;
    }
    char byte = 0;
    const ssize_t got = ::pread(fd, &byte, 1, 0);
    const int read_error = errno;
    ::close(fd);
    if (got < 0) {
        error = "cannot read " + quote_value(path) + ": " + std::strerror(read_error);
        return nullptr;
    }
    // Absolute, since a resident process leaves the folder it was started in.
    return std::unique_ptr<FileShiftSource>(
        new FileShiftSource(std::filesystem::absolute(path).string()));
}

bool FileShiftSource::left_shift_down() {
    const int fd = open_for_reading(path_);
    if (fd < 0) return false;
    char byte = 0;
    const bool down = ::pread(fd, &byte, 1, 0) == 1 && byte == down_byte;
    ::close(fd);
    return down;
}

}  // namespace host
