// A real digitizer on a serial port: the port's CTS line, read with TIOCMGET at every ask, so
// each tick must run at its true real time. Nothing on the line is set: the port is opened
// read-only and left as it is.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "pcsim/host_links.h"

namespace host {

class SerialCtsSource final : public pcsim::CtsSource {
  public:
    // Opens the device; null with a one-line `error` when it cannot be opened or is no serial
    // port (its modem lines cannot be read).
    static std::unique_ptr<SerialCtsSource> open(const std::string& path, std::string& error);
    ~SerialCtsSource() override;
    SerialCtsSource(const SerialCtsSource&) = delete;
    SerialCtsSource& operator=(const SerialCtsSource&) = delete;

    // The line now; clear once the port stops answering (unplugged), which lost() then says.
    bool cts_at(pcsim::Clocks when) override;
    bool needs_per_tick_pacing() const override { return true; }
    std::string lost() const override;

  private:
    SerialCtsSource(int descriptor, std::string path)
        : descriptor_(descriptor), path_(std::move(path)) {}

    int descriptor_;
    std::string path_;
    // The error of the first read that failed (0: none), set on the clock thread.
    std::atomic<int> lost_errno_{0};
};

}  // namespace host
