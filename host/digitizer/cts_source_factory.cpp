// Choosing a digitizer from its setting.
#include "host/digitizer/cts_sources.h"
#include "host/digitizer/mic_cts_source.h"
#include "host/digitizer/serial_cts_source.h"
#include "host/digitizer/speech_front_end.h"
#include "host/digitizer/wav_cts_source.h"
#include "host/settings/quoted_value.h"

namespace host {

namespace {

constexpr std::string_view wav_prefix = "wav:";
constexpr std::string_view mic_name = "mic";
constexpr std::string_view mic_prefix = "mic:";
constexpr std::string_view device_prefix = "/dev/";

// A microphone or audio file setting and the front end options at its end: "mic,plain",
// "wav:speech.wav,gate=-40,plain". Only words that look like options are taken, so a file
// name with a comma of its own stays whole.
struct SourceAndOptions {
    std::string_view source;
    std::string_view options;
};

SourceAndOptions split_options(std::string_view setting) {
    std::string_view source = setting;
    for (;;) {
        const std::size_t comma = source.rfind(',');
        if (comma == std::string_view::npos ||
            !looks_like_front_end_option(source.substr(comma + 1)))
            break;
        source = source.substr(0, comma);
    }
    const std::string_view options =
        source.size() < setting.size() ? setting.substr(source.size() + 1) : std::string_view{};
    return {source, options};
}

// Nothing wired: CTS stays clear.
class NoDigitizer final : public pcsim::CtsSource {
  public:
    bool cts_at(pcsim::Clocks) override { return false; }
};

}  // namespace

std::unique_ptr<pcsim::CtsSource> open_cts_source(std::string_view setting, std::string& error) {
    if (setting == "none") return std::make_unique<NoDigitizer>();
    const auto [source, option_text] = split_options(setting);
    std::optional<FrontEndOptions> options;
    const bool mic = source == mic_name || source.starts_with(mic_prefix);
    if (mic || source.starts_with(wav_prefix)) {
        options = parse_front_end_options(option_text, error);
        if (!options) return nullptr;
    }
    if (mic) {
        const std::string name(source.starts_with(mic_prefix) ? source.substr(mic_prefix.size())
                                                              : std::string_view{});
        if (source.starts_with(mic_prefix) && name.empty()) {
            error = "the digitizer setting \"mic:\" needs a device name after the colon";
            return nullptr;
        }
        std::string reason;
        if (auto opened = MicCtsSource::open(*options, reason, name)) return opened;
        error = "cannot open the capture device for " + quote_value(source) + ": " +
                (reason.empty() ? std::string("no reason given") : reason);
        return nullptr;
    }
    if (source.starts_with(wav_prefix)) {
        const std::string path(source.substr(wav_prefix.size()));
        if (path.empty()) {
            error = "the digitizer setting \"wav:\" needs a file name after the colon";
            return nullptr;
        }
        return WavCtsSource::open(path, *options, error);
    }
    if (setting.starts_with(device_prefix))
        return SerialCtsSource::open(std::string(setting), error);
    error = "unknown digitizer setting " + quote_value(setting) +
            " (expected none, mic, mic:NAME, wav:PATH, either with ,plain or ,gate=DB, or a serial "
            "device "
            "such as /dev/ttyUSB0)";
    return nullptr;
}

std::string digitizer_audio_file(std::string_view setting) {
    const std::string_view source = split_options(setting).source;
    if (!source.starts_with(wav_prefix)) return {};
    return std::string(source.substr(wav_prefix.size()));
}

bool capture_device_available() {
    std::string reason;
    return MicCtsSource::open(FrontEndOptions{}, reason) != nullptr;
}

}  // namespace host
