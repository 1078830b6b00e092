// Choosing the sound sink from the PCSIM_SPEAKER setting.
#include <cstdio>

#include "host/settings/quoted_value.h"
#include "host/sound/audio_sink.h"
#include "host/sound/device_sink.h"
#include "host/sound/null_sink.h"
#include "host/sound/wav_sink.h"

namespace host {

namespace {

// Turns a speaker setting into an open sink or an error text for the caller. The setting "auto"
// falls back to the silent sink with a notice on standard error, while a named device or a WAV
// file that cannot be opened comes back as a failure. Matching is exact and case-sensitive, so
// "Auto" or an empty setting ends in the unknown-setting error.
constexpr std::string_view wav_prefix = "wav:";
constexpr std::string_view device_prefix = "device:";

std::unique_ptr<AudioSink> open_device_or_silence(std::string_view program_name,
                                                  DeviceFeeding feeding) {
    auto device = DeviceSink::open(DeviceSink::lead, {}, feeding);
    if (device) return std::move(*device);
    std::string reason = std::move(device).error();
    if (reason.empty()) reason = "no reason given";
    const std::string notice =
        std::string(program_name) + ": no sound device (" + reason + "); playing silently\n";
    std::fputs(notice.c_str(), stderr);
    std::fflush(stderr);
    return std::make_unique<NullSink>();
}

}  // namespace

base::Expected<std::unique_ptr<AudioSink>> open_audio_sink(std::string_view setting,
                                                           std::string_view program_name,
                                                           DeviceFeeding feeding) {
    using Sink = std::unique_ptr<AudioSink>;
    if (setting == "auto") return open_device_or_silence(program_name, feeding);
    if (setting == "null") return Sink(std::make_unique<NullSink>());
    if (setting.starts_with(device_prefix)) {
        // A device the user named is wanted: when it does not open, nothing starts.
        const std::string name = speaker_device_name(setting);
        if (name.empty())
            return base::failure(
                "the speaker setting \"device:\" needs a device name after the colon");
        // Feeding is not passed on, because DeviceSink::open looks at it only when the name is
        // empty.
        auto device = DeviceSink::open(DeviceSink::lead, name);
        if (device) return Sink(std::move(*device));
        const std::string& reason = device.error();
        return base::failure("cannot open the sound device " + quote_value(name) + ": " +
                             (reason.empty() ? std::string("no reason given") : reason) + " (" +
                             std::string(program_name) + " --list-devices lists them)");
    }
    if (setting.starts_with(wav_prefix)) {
        // Everything after the first colon is the path, further colons included: "wav:a:b" gives
        // "a:b".
        const std::string path(setting.substr(wav_prefix.size()));
        if (path.empty())
            return base::failure("the speaker setting \"wav:\" needs a file name after the colon");
        auto sink = WavSink::create(path);
        if (!sink) return base::failure(std::move(sink).error());
        return Sink(std::move(*sink));
    }
    return base::failure("unknown speaker setting " + quote_value(setting) +
                         " (expected auto, device:NAME, null or wav:PATH)");
}

// The result is empty both without the prefix and for a bare "device:". The factory above tests
// the prefix first, so there an empty name can only mean that it was left out.
std::string speaker_device_name(std::string_view setting) {
    return setting.starts_with(device_prefix) ? std::string(setting.substr(device_prefix.size()))
                                              : std::string();
}

}  // namespace host
