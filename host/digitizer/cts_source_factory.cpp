// Choosing a digitizer from its setting.
#include "host/digitizer/cts_sources.h"
#include "host/digitizer/mic_cts_source.h"
#include "host/digitizer/serial_cts_source.h"
#include "host/digitizer/wav_cts_source.h"
#include "host/settings/quoted_value.h"

namespace host {

namespace {

constexpr std::string_view wav_prefix = "wav:";
constexpr std::string_view device_prefix = "/dev/";

// Nothing wired: CTS stays clear.
class NoDigitizer final : public pcsim::CtsSource {
  public:
    bool cts_at(pcsim::Clocks) override { return false; }
};

}  // namespace

std::unique_ptr<pcsim::CtsSource> open_cts_source(std::string_view setting, std::string& error) {
    if (setting == "none") return std::make_unique<NoDigitizer>();
    if (setting == "mic") {
        std::string reason;
        if (auto mic = MicCtsSource::open(reason)) return mic;
        error = "cannot open the capture device for \"mic\": " +
                (reason.empty() ? std::string("no reason given") : reason);
        return nullptr;
    }
    if (setting.starts_with(wav_prefix)) {
        const std::string path(setting.substr(wav_prefix.size()));
        if (path.empty()) {
            error = "the digitizer setting \"wav:\" needs a file name after the colon";
            return nullptr;
        }
        return WavCtsSource::open(path, error);
    }
    if (setting.starts_with(device_prefix))
        return SerialCtsSource::open(std::string(setting), error);
    error = "unknown digitizer setting " + quote_value(setting) +
            " (expected none, mic, wav:PATH or a serial device such as /dev/ttyUSB0)";
    return nullptr;
}

bool capture_device_available() {
    std::string reason;
    return MicCtsSource::open(reason) != nullptr;
}

}  // namespace host
