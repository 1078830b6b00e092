// Reading a serial port's CTS line.
#include "host/digitizer/serial_cts_source.h"
#include "host/settings/quoted_value.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

namespace {

bool read_modem_lines(int descriptor, int& lines) {
    return ioctl(descriptor, TIOCMGET, &lines) == 0;
}

}  // namespace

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
    if (!read_modem_lines(descriptor, lines)) {
        error = "cannot read the modem lines of " + quote_value(path) + ": " +
                std::strerror(errno) + " (not a serial port?)";
        ::close(descriptor);
        return nullptr;
    }
    return std::unique_ptr<SerialCtsSource>(new SerialCtsSource(descriptor, path));
}

SerialCtsSource::SerialCtsSource(int descriptor, std::string path)
    : descriptor_(descriptor), path_(std::move(path)) {
    try {
        sampler_ = std::make_unique<LineSampler>([this](bool& level) { return read_cts(level); });
    } catch (...) {
        ::close(descriptor_);
        throw;
    }
}

SerialCtsSource::~SerialCtsSource() {
    sampler_.reset();
    ::close(descriptor_);
}

bool SerialCtsSource::read_cts(bool& level) {
    if (lost_errno_.load(std::memory_order_relaxed) != 0) return false;
    int lines = 0;
    if (read_modem_lines(descriptor_, lines)) {
        level = (lines & TIOCM_CTS) != 0;
        return true;
    }
    // A port that fails once is gone (EIO once unplugged): it is not asked again.
    int none = 0;
    lost_errno_.compare_exchange_strong(none, errno != 0 ? errno : EIO, std::memory_order_relaxed);
    return false;
}

std::string SerialCtsSource::lost() const {
    const int error = lost_errno_.load(std::memory_order_relaxed);
    if (error == 0) return {};
    return "the serial port " + quote_value(path_) + " stopped answering (" + std::strerror(error) +
           ")";
}

}  // namespace host
