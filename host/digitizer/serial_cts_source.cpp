// Reading a serial port's CTS line.
#include "host/digitizer/serial_cts_source.h"
#include "host/settings/quoted_value.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

base::Expected<std::unique_ptr<SerialCtsSource>> SerialCtsSource::open(const std::string& path) {
    // Non-blocking, so that a port without carrier does not hold the open; no controlling
    // terminal, so that the port never becomes one.
    base::UniqueFd descriptor(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!descriptor) {
        return base::failure("cannot open the serial port " + quote_value(path) + ": " +
                             std::strerror(errno));
    }
    int lines = 0;
    if (ioctl(descriptor.get(), TIOCMGET, &lines) != 0) {
        return base::failure("cannot read the modem lines of " + quote_value(path) + ": " +
                             std::strerror(errno) + " (not a serial port?)");
    }
    return std::unique_ptr<SerialCtsSource>(new SerialCtsSource(std::move(descriptor), path));
}

SerialCtsSource::SerialCtsSource(base::UniqueFd descriptor, std::string path)
    : descriptor_(std::move(descriptor)),
      path_(std::move(path)),
      line_(descriptor_.get()),
      sampler_(std::make_unique<LineSampler>(line_)) {}

std::string SerialCtsSource::lost() const {
    const int error = line_.lost_errno();
    if (error == 0) return {};
    return "the serial port " + quote_value(path_) + " stopped answering (" + std::strerror(error) +
           ")";
}

}  // namespace host
