// Choosing the output format by the file name's extension.
#include "tools/clipconv/audio_format.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string_view>

#include "host/settings/quoted_value.h"

namespace clipconv {

namespace {

// Names users give these formats that libsndfile lists under another extension.
struct Alias {
    std::string_view extension;
    std::string_view listed_as;
    int subtype;  // 0: the first that fits
};
// Keys are lower case and without the dot, as format_for compares them. The opus row must name its
// subtype: with 0, the search order would try Vorbis before Opus.
constexpr std::array<Alias, 4> aliases{{
    {"aif", "aiff", 0},
    {"ogg", "oga", SF_FORMAT_VORBIS},
    {"oga", "oga", SF_FORMAT_VORBIS},
    {"opus", "oga", SF_FORMAT_OPUS},
}};

// Tried in this order: what a listener expects of each format.
constexpr std::array<int, 6> subtypes{SF_FORMAT_PCM_16,         SF_FORMAT_VORBIS, SF_FORMAT_OPUS,
                                      SF_FORMAT_MPEG_LAYER_III, SF_FORMAT_PCM_S8, SF_FORMAT_FLOAT};

std::string lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Asks libsndfile for its major formats one by one and returns the first whose extension equals
// the given one exactly, so the caller passes it in lower case without a dot.
std::optional<int> major_format_for(std::string_view extension) {
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof(count));
    for (int index = 0; index < count; ++index) {
        SF_FORMAT_INFO format{};
        // The field works both ways: the index goes in, and the call replaces it with the format
        // code.
        format.format = index;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &format, sizeof(format));
        if (format.extension != nullptr && extension == format.extension) return format.format;
    }
    return std::nullopt;
}

bool fits(int format, int rate_hz) {
    SF_INFO info{};
    info.samplerate = rate_hz;
    info.channels = 1;
    info.format = format;
    return sf_format_check(&info) != 0;
}

}  // namespace

base::Expected<int> format_for(const std::string& path, int rate_hz) {
    const std::string extension = lower(std::filesystem::path(path).extension().string());
    // A view into `extension`, which must outlive it. The empty case is kept apart because
    // substr(1) would throw on it; a name ending in a bare dot also yields an empty view.
    std::string_view listed =
        extension.empty() ? std::string_view{} : std::string_view(extension).substr(1);
    int wanted_subtype = 0;
    for (const Alias& alias : aliases) {
        if (listed == alias.extension) {
            listed = alias.listed_as;
            wanted_subtype = alias.subtype;
            break;
        }
    }
    const auto major = listed.empty() ? std::nullopt : major_format_for(listed);
    if (!major) {
        return base::failure("cannot tell the audio format of " + host::quote_value(path) +
                             " from its name: end it in .wav, .flac, .aiff, .ogg or another "
                             "extension libsndfile writes");
    }
    // For "a.OPUS" the alias gives oga with Opus, tried first; if the rate rules it out, the
    // general order below decides.
    if (wanted_subtype != 0 && fits(*major | wanted_subtype, rate_hz))
        return *major | wanted_subtype;
    for (const int subtype : subtypes)
        if (fits(*major | subtype, rate_hz)) return *major | subtype;
    return base::failure("cannot write " + host::quote_value(path) +
                         ": its format does not take mono sound at " + std::to_string(rate_hz) +
                         " Hz");
}

}  // namespace clipconv
