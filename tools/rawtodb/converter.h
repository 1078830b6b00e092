// The conversion proper: the bytes of an open source file become " DB " lines in an open
// destination file, each line written with one call as soon as it is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace rawtodb {

// The source is read in pieces of this size; two of them make one block of the output.
inline constexpr std::size_t read_chunk_bytes = 32'768;
// A separator block follows every this many bytes of input.
inline constexpr std::size_t block_bytes = 65'536;
inline constexpr std::string_view separator_block =
    "\r\n;--------------------------------------------------\r\n\r\n";

enum class ConvertResult { converted, read_failed, write_failed };

// Reads source_length bytes from source_fd through buffer and writes their lines to
// destination_fd. A read that fails or comes short, or a write that fails or takes fewer bytes,
// ends the conversion at once; the destination keeps what was written until then. After a
// failure errno holds the system's reason, or 0 when the count alone came short.
ConvertResult convert(int source_fd, std::int64_t source_length, int destination_fd,
                      std::span<std::uint8_t, read_chunk_bytes> buffer);

}  // namespace rawtodb
