// Whether the first bytes of a file are those of an audio file (WAV, FLAC, AIFF, Ogg, ...)
// rather than voice data, which has no header: such a file loads as loud noise, and the user
// is told to convert it instead. Pure data and lookup.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace host {

struct AudioSignature {
    std::string_view start;     // the file's first bytes
    std::string_view at_eight;  // the bytes from offset 8 on, or empty for any
};

// The containers that libsndfile and the usual players read, by their magic numbers. A bare
// MPEG frame sync is left out: it is two bytes that voice data holds often.
inline constexpr std::array audio_signatures{
    AudioSignature{"RIFF", "WAVE"}, AudioSignature{"RF64", "WAVE"}, AudioSignature{"fLaC", ""},
    AudioSignature{"FORM", "AIFF"}, AudioSignature{"FORM", "AIFC"}, AudioSignature{"OggS", ""},
    AudioSignature{".snd", ""},     AudioSignature{"caff", ""},     AudioSignature{"ID3", ""},
    AudioSignature{"riff", ""},
};

// What the editor, the player and the exporter say of such a file.
inline constexpr std::string_view audio_file_message =
    "This is an audio file: `clipconv import' turns it into a voice file.";

// How many of a file's first bytes the signatures look at.
constexpr std::size_t audio_signature_bytes = 12;

constexpr bool holds_at(std::span<const std::uint8_t> head, std::size_t offset,
                        std::string_view text) {
    if (text.empty()) return true;
    if (head.size() < offset + text.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (head[offset + i] != static_cast<std::uint8_t>(text[i])) return false;
    }
    return true;
}

// True when `head`, a file's first bytes (up to audio_signature_bytes), begins an audio file.
constexpr bool looks_like_audio_file(std::span<const std::uint8_t> head) {
    for (const AudioSignature& signature : audio_signatures) {
        if (holds_at(head, 0, signature.start) && holds_at(head, 8, signature.at_eight))
            return true;
    }
    return false;
}

}  // namespace host
