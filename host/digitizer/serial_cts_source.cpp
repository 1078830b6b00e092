// Reading a serial port's CTS line.
#include "host/digitizer/serial_cts_source.h"
#include "host/settings/quoted_value.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

std::unique_ptr<SerialCtsSource> SerialCtsSource::open(const std::string& path,
                                                       std::string& error) {
    // Non-blocking, so that a port without carrier does not hold the open; no controlling
    // terminal, so that the port never becomes one.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        error = "cannot open the serial port " + quote_value(path) + ": " + std::strerror(errno);
        return nullptr;
    }
    int lines = 0;
    if (ioctl(descriptor, TIOCMGET, &lines) != 0) {
        error = "cannot read the modem lines of " + quote_value(path) + ": " +
                std::strerror(errno) + " (not a serial port?)";
        ::close(descriptor);
        return nullptr;
    }
    return std::unique_ptr<SerialCtsSource>(new SerialCtsSource(descriptor, path));
}

SerialCtsSource::SerialCtsSource(int descriptor, std::string path)
    : descriptor_(descriptor), path_(std::move(path)), line_(descriptor) {
    try {
        sampler_ = std::make_unique<LineSampler>(line_);
    } catch (...) {
        ::close(descriptor_);
        throw;
    }
}

SerialCtsSource::~SerialCtsSource() {
    sampler_.reset();
    ::close(descriptor_);
}

std::string SerialCtsSource::lost() const {
    const int error = line_.lost_errno();
    if (error == 0) return {};
    return "the serial port " + quote_value(path_) + " stopped answering (" + std::strerror(error) +
           ")";
}

}  // namespace host
