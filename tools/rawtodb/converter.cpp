// The conversion loop: pieces of the source in, one write per completed line out, and the
// separator block after every 65,536 bytes of input.
#include "tools/rawtodb/converter.h"

#include <unistd.h>

#include <cerrno>

#include "tools/rawtodb/db_line.h"

namespace rawtodb {
namespace {

static_assert(block_bytes % read_chunk_bytes == 0,
              "the separator is only looked for at the end of a piece");
static_assert(separator_block.size() == 57);

// Fills target with one read; a read that delivers fewer bytes counts as failed, since the
// source was shorter than the length taken at the start. errno is 0 after a short count.
bool read_piece(int fd, std::span<std::uint8_t> target) {
    ssize_t count;
    do {
        errno = 0;
        count = ::read(fd, target.data(), target.size());
    } while (count < 0 && errno == EINTR);
    return count == static_cast<ssize_t>(target.size());
}

// Writes text with one call; a write that takes fewer bytes counts as failed. errno is 0
// after a short count.
bool write_text(int fd, std::span<const char> text) {
    ssize_t count;
    do {
        errno = 0;
        count = ::write(fd, text.data(), text.size());
    } while (count < 0 && errno == EINTR);
    return count == static_cast<ssize_t>(text.size());
}

bool write_line(int fd, DbLine& line) {
    const bool written = write_text(fd, line.terminate());
    line.clear();
    return written;
}

}  // namespace

ConvertResult convert(int source_fd, std::int64_t source_length, int destination_fd,
                      std::span<std::uint8_t, read_chunk_bytes> buffer) {
    // The remaining length is 64 bits wide so that sources of 2 GiB and more convert whole.
    std::int64_t remaining = source_length;
    // The sum of all piece sizes modulo 65,536: it comes back to 0 after every block.
    std::uint16_t block_counter = 0;
    DbLine line;
    const auto write_completed_line = [destination_fd](std::span<const char> text) {
        return write_text(destination_fd, text);
    };
    while (remaining > 0) {
        const std::size_t chunk = remaining >= static_cast<std::int64_t>(read_chunk_bytes)
                                      ? read_chunk_bytes
                                      : static_cast<std::size_t>(remaining);
        const std::span<std::uint8_t> piece = buffer.first(chunk);
        if (!read_piece(source_fd, piece)) return ConvertResult::read_failed;
        remaining -= static_cast<std::int64_t>(chunk);
        block_counter = static_cast<std::uint16_t>(block_counter + chunk);

        if (!line.append(piece, write_completed_line)) return ConvertResult::write_failed;
        if (block_counter == 0) {
            if (line.holds_values() && !write_line(destination_fd, line)) {
                return ConvertResult::write_failed;
            }
            if (!write_text(destination_fd, separator_block)) return ConvertResult::write_failed;
        }
    }
    if (line.holds_values() && !write_line(destination_fd, line)) {
        return ConvertResult::write_failed;
    }
    return ConvertResult::converted;
}

}  // namespace rawtodb
