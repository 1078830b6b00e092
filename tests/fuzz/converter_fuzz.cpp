// rawtodb's converter: whatever the bytes, the text it writes has the documented shape and
// decodes back to exactly those bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"
#include "tools/rawtodb/converter.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

base::UniqueFd memory_file(std::span<const std::uint8_t> bytes) {
    base::UniqueFd file(::memfd_create("fuzz", MFD_CLOEXEC));
    require(file.valid());
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(file.get(), bytes.data() + done, bytes.size() - done);
        require(put > 0);
        done += static_cast<std::size_t>(put);
    }
    require(::lseek(file.get(), 0, SEEK_SET) == 0);
    return file;
}

std::string contents(int fd) {
    require(::lseek(fd, 0, SEEK_SET) == 0);
    std::string text;
    std::array<char, 65'536> block{};
    for (ssize_t got; (got = ::read(fd, block.data(), block.size())) > 0;) {
        text.append(block.data(), static_cast<std::size_t>(got));
    }
    return text;
}

// One " DB " line without its CR LF: its values, in decimal without leading zeros, 0 to 255.
void decode_line(std::string_view line, std::vector<std::uint8_t>& bytes) {
    require(line.starts_with(" DB ") && line.size() > 4 && line.size() <= 79);
    std::size_t at = 4;
    for (;;) {
        const std::size_t end = std::min(line.find(',', at), line.size());
        const std::string_view digits = line.substr(at, end - at);
        require(!digits.empty() && digits.size() <= 3 && (digits.size() == 1 || digits[0] != '0'));
        unsigned value = 0;
        for (const char digit : digits) {
            require(digit >= '0' && digit <= '9');
            value = value * 10 + static_cast<unsigned>(digit - '0');
        }
        require(value <= 255);
        bytes.push_back(static_cast<std::uint8_t>(value));
        if (end == line.size()) return;
        at = end + 1;
    }
}

// Decodes the whole text: lines of values, and a separator block after every 64 KB of input.
// A line is full (76 or more characters) unless a separator or the end of the text follows.
std::vector<std::uint8_t> decode(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    while (!text.empty()) {
        if (text.starts_with(rawtodb::separator_block)) {
            require(!bytes.empty() && bytes.size() % rawtodb::block_bytes == 0);
            text.remove_prefix(rawtodb::separator_block.size());
            continue;
        }
        const std::size_t end = text.find("\r\n");
        require(end != std::string_view::npos);
        const std::size_t before = bytes.size();
        decode_line(text.substr(0, end), bytes);
        // A line never runs over a block's end.
        require(before / rawtodb::block_bytes == (bytes.size() - 1) / rawtodb::block_bytes);
        text.remove_prefix(end + 2);
        const bool closes_a_block = bytes.size() % rawtodb::block_bytes == 0;
        require(end >= 76 || text.empty() || closes_a_block);
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    const base::UniqueFd source = memory_file(input);
    const base::UniqueFd destination = memory_file({});
    static std::array<std::uint8_t, rawtodb::read_chunk_bytes> buffer{};
    const rawtodb::ConvertResult result =
        rawtodb::convert(source.get(), static_cast<std::int64_t>(size), destination.get(), buffer);
    require(result == rawtodb::ConvertResult::converted);
    const std::string text = contents(destination.get());
    const std::vector<std::uint8_t> decoded = decode(text);
    require(decoded.size() == size && std::equal(decoded.begin(), decoded.end(), data));
    // The separator closes the text only when the input is a whole number of blocks.
    require(text.ends_with(rawtodb::separator_block) ==
            (size > 0 && size % rawtodb::block_bytes == 0));
    return 0;
}
