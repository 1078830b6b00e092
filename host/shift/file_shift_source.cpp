// Left Shift from the first byte of a file.
#include "host/shift/file_shift_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/unique_fd.h"
#include "host/settings/quoted_value.h"

namespace host {

namespace {
constexpr char down_byte = '1';

// O_NONBLOCK: a FIFO given by mistake must not hold up the timer interrupt.
base::UniqueFd open_for_reading(const std::string& path) {
    return base::UniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
}
}  // namespace

base::Expected<std::unique_ptr<FileShiftSource>> FileShiftSource::open(const std::string& path) {
    if (path.empty())
        return base::failure("the setting \"file:\" needs a file name after the colon");
    const base::UniqueFd fd = open_for_reading(path);
    char byte = 0;
    if (!fd || ::pread(fd.get(), &byte, 1, 0) < 0) {
        const int read_error = errno;
        return base::failure("cannot read " + quote_value(path) + ": " + std::strerror(read_error));
    }
    // Absolute, since a resident process leaves the folder it was started in.
    return std::unique_ptr<FileShiftSource>(
        new FileShiftSource(std::filesystem::absolute(path).string()));
}

bool FileShiftSource::left_shift_down() {
    const base::UniqueFd fd = open_for_reading(path_);
    char byte = 0;
    return fd && ::pread(fd.get(), &byte, 1, 0) == 1 && byte == down_byte;
}

}  // namespace host
