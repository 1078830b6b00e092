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

// Options are peeled off from the right, one comma at a time, until a word does not look like one.
// "wav:a,b.wav,gate=-40,plain" loses "plain", then "gate=-40", and stops at "b.wav", giving source
// "wav:a,b.wav" and options "gate=-40,plain". Both results are views into `setting` and must not
// outlive its characters.
SourceAndOptions split_options(std::string_view setting) {
    std::string_view source = setting;
    for (;;) {
        const std::size_t comma = source.rfind(',');
        if (comma == std::string_view::npos ||
            !looks_like_front_end_option(source.substr(comma + 1)))
            break;
        source = source.substr(0, comma);
    }
    // The + 1 skips the comma between the two parts. With nothing cut off, that start would lie
    // past the end and substr would throw, hence the size test.
    const std::string_view options =
        source.size() < setting.size() ? setting.substr(source.size() + 1) : std::string_view{};
    return {source, options};
}

// Nothing wired: CTS stays clear.
class NoDigitizer final : public pcsim::CtsSource {
  public:
    bool cts_at(pcsim::Clocks) override { return false; }
};

// A source of one kind, or its failure, as any source.
template <class Source>
base::Expected<std::unique_ptr<pcsim::CtsSource>> as_source(
    base::Expected<std::unique_ptr<Source>> opened) {
    // The error passes through unchanged; a caller that wants context around it has to add it
    // itself.
    if (!opened) return base::failure(std::move(opened).error());
    return std::unique_ptr<pcsim::CtsSource>(std::move(*opened));
}

}  // namespace

base::Expected<std::unique_ptr<pcsim::CtsSource>> open_cts_source(std::string_view setting) {
    // Compared with the whole setting, so "none,plain" is not accepted here and ends as an unknown
    // setting.
    if (setting == "none")
        return std::unique_ptr<pcsim::CtsSource>(std::make_unique<NoDigitizer>());
    const auto [source, option_text] = split_options(setting);
    FrontEndOptions options;
    const bool mic = source == mic_name || source.starts_with(mic_prefix);
    if (mic || source.starts_with(wav_prefix)) {
        // Parsed before anything is opened, so a bad option is reported without touching the
        // device or file.
        auto parsed = parse_front_end_options(option_text);
        if (!parsed) return base::failure(std::move(parsed).error());
        options = *parsed;
    }
    if (mic) {
        const std::string name(source.starts_with(mic_prefix) ? source.substr(mic_prefix.size())
                                                              : std::string_view{});
        // Bare "mic" goes on with an empty name, but "mic:" and "mic:,plain" are refused.
        if (source.starts_with(mic_prefix) && name.empty())
            return base::failure(
                "the digitizer setting \"mic:\" needs a device name after the colon");
        // Not passed through as_source, because a failure here is reworded to name the setting.
        auto opened = MicCtsSource::open(options, name);
        if (opened) return std::unique_ptr<pcsim::CtsSource>(std::move(*opened));
        const std::string& reason = opened.error();
        return base::failure("cannot open the capture device for " + quote_value(source) + ": " +
                             (reason.empty() ? std::string("no reason given") : reason));
    }
    if (source.starts_with(wav_prefix)) {
        const std::string path(source.substr(wav_prefix.size()));
        if (path.empty())
            return base::failure(
                "the digitizer setting \"wav:\" needs a file name after the colon");
        return as_source(WavCtsSource::open(path, options));
    }
    // Tests and opens the whole setting, not `source`, so a device path keeps any ending that
    // looks like an option.
    if (setting.starts_with(device_prefix))
        return as_source(SerialCtsSource::open(std::string(setting)));
    return base::failure(
        "unknown digitizer setting " + quote_value(setting) +
        " (expected none, mic, mic:NAME, wav:PATH, either with ,plain or ,gate=DB, "
        "or a serial device such as /dev/ttyUSB0)");
}

// Uses the same split as open_cts_source, so both arrive at the same path; "wav:" with no path
// also gives an empty string.
std::string digitizer_audio_file(std::string_view setting) {
    const std::string_view source = split_options(setting).source;
    if (!source.starts_with(wav_prefix)) return {};
    return std::string(source.substr(wav_prefix.size()));
}

bool capture_device_available() {
    // The opened source is a temporary, destroyed before the function returns, so a later open can
    // still fail despite a true answer.
    return MicCtsSource::open(FrontEndOptions{}).has_value();
}

}  // namespace host
