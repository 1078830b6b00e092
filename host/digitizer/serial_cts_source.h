// A real digitizer on a serial port: the port's CTS line, followed by a sampler thread while the
// line is being read, and answered for the moment each read asks. The line holds no future, so
// no tick may run before its real time. Nothing on the line is set: the port is opened read-only
// and left as it is.
#pragma once

#include <memory>
#include <string>

#include "base/expected.h"
#include "base/unique_fd.h"
#include "host/digitizer/line_sampler.h"
#include "host/digitizer/serial_modem_line.h"
#include "pcsim/host_links.h"

namespace host {

class SerialCtsSource final : public pcsim::CtsSource {
  public:
    // Opens the device; a one-line error when it cannot be opened or is no serial port (its
    // modem lines cannot be read).
    static base::Expected<std::unique_ptr<SerialCtsSource>> open(const std::string& path);
    SerialCtsSource(const SerialCtsSource&) = delete;
    SerialCtsSource& operator=(const SerialCtsSource&) = delete;

    // The line at `when`; clear once the port stops answering (unplugged), which lost() then
    // says.
    bool cts_at(pcsim::Clocks when) override { return sampler_->level_at(when); }
    bool needs_per_tick_pacing() const override { return true; }
    void real_time_tied(pcsim::Clocks model_time, std::uint64_t monotonic_ns) override {
        sampler_->tie_to_real_time(model_time, monotonic_ns);
    }
    void catch_up_to(std::uint64_t monotonic_ns) override { sampler_->catch_up_to(monotonic_ns); }
    std::string lost() const override;

  private:
    SerialCtsSource(base::UniqueFd descriptor, std::string path);

    base::UniqueFd descriptor_;
    std::string path_;
    SerialModemLine line_;
    // Ended before the line and the descriptor: its thread reads through them.
    std::unique_ptr<LineSampler> sampler_;
};

}  // namespace host
