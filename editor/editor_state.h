// The editor's whole state: the sample buffer treated like a tape, with its current position,
// end of data, ten markers, the digitizer port, the file name and which transport runs. One
// object lives for the whole run; every part of the editor reads and changes it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "pcsim/types.h"

namespace editor {

enum class TransportMode : std::uint16_t { Stopped = 0, Recording = 1, Playing = 2 };

constexpr std::size_t marker_count = 10;
// Texts are kept terminated, as the line editor hands them back.
constexpr std::size_t comment_bytes = 16;    // up to 15 characters
constexpr std::size_t file_name_bytes = 64;  // up to 63 characters
constexpr std::uint16_t com_port_count = 4;
// The first visible line of the instructions list runs from 0 to this.
constexpr std::uint16_t key_list_top_max = 13;

struct Marker {
    std::int32_t offset = 0;
    std::array<char, comment_bytes> comment{};
};

// Offsets and sizes are signed 32-bit byte counts from the buffer's first byte.
struct EditorState {
    // The block starts at offset 0 of its segment, so that aligned pieces of it never wrap a
    // 16-bit offset.
    pcsim::FarPtr buffer;
    std::int32_t buffer_size = 0;
    std::int32_t position = 0;
    std::int32_t end_of_data = 0;
    std::uint16_t modified = 0;
    std::array<Marker, marker_count> markers{};
    std::uint16_t begin_marker = 0;
    std::uint16_t end_marker = 1;
    std::uint16_t com_port = 0;  // 0 to 3 for COM1 to COM4
    std::array<char, file_name_bytes> file_name{};
    TransportMode transport = TransportMode::Stopped;
    std::uint16_t key_list_top = 0;
    // Set when a read failed part-way and left the buffer holding the start of a file over
    // other data, so that saving it over a file asks first; cleared by a load or save that
    // succeeds.
    std::uint16_t load_failed_part_way = 0;
    // The true name of a file that the buffer holds only the first part of (a load answered
    // "Edit only the first part"), so that writing the buffer over that file asks first; empty
    // once another file is loaded or the data is saved.
    std::string partly_loaded_file;
};

}  // namespace editor
