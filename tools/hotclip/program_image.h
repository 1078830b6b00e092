// hotclip's program image as its linker lays it out, in paragraphs of 16 bytes: the program
// segment prefix, the code (the hook, the installation and the playback driver), the built-in
// clip in a segment of its own, the data, and the stack. Everything below the stack stays
// resident.
#pragma once

#include <cstdint>

namespace tools::hotclip_image {

constexpr std::uint32_t paragraph_bytes = 16;
constexpr std::uint32_t clip_bytes = 5'697;  // 45,576 samples, 2.75 seconds

constexpr std::uint32_t psp_paragraphs = 16;
constexpr std::uint32_t code_paragraphs = 69;
constexpr std::uint32_t clip_paragraphs = (clip_bytes + paragraph_bytes - 1) / paragraph_bytes;
constexpr std::uint32_t data_paragraphs = 13;
constexpr std::uint32_t stack_paragraphs = 16;  // 256 bytes, given back when it stays resident

// Segments relative to the program segment prefix.
constexpr std::uint32_t clip_segment = psp_paragraphs + code_paragraphs;
constexpr std::uint32_t data_segment = clip_segment + clip_paragraphs;
constexpr std::uint32_t stack_segment = data_segment + data_paragraphs;

// What the loader reserves after the prefix, and what stays resident: stack segment less the
// prefix's segment.
constexpr std::uint32_t image_paragraphs =
    code_paragraphs + clip_paragraphs + data_paragraphs + stack_paragraphs;
constexpr std::uint32_t resident_paragraphs = stack_segment;
static_assert(resident_paragraphs == 455, "the resident part is 7,280 bytes");

}  // namespace tools::hotclip_image
