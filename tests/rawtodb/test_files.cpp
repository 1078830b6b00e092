// Files for the converter's tests.
#include "tests/rawtodb/test_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <stdexcept>

namespace rawtodb_test {

void write_file(const std::string& path, const Bytes& contents) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(contents.data()),
               static_cast<std::streamsize>(contents.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
}

// Reads until end of file instead of trusting the reported length, which for some kernel files is
// larger than the contents.
std::string read_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot read " + path);
    std::string contents;
    char piece[65'536];
    ssize_t count;
    while ((count = ::read(fd, piece, sizeof piece)) > 0) {
        contents.append(piece, static_cast<std::size_t>(count));
    }
    ::close(fd);
    // count still holds the last read's result, 0 at the end or negative on failure. It is checked
    // after the close so that throwing leaves no descriptor open.
    if (count < 0) throw std::runtime_error("cannot read " + path);
    return contents;
}

Bytes random_bytes(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    // The distribution is over int because the standard does not allow byte-sized types here.
    std::uniform_int_distribution<int> value(0, 255);
    Bytes bytes(count);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(value(generator));
    return bytes;
}

// The total includes the descriptor that the directory iterator itself holds, so only a comparison
// of two counts is meaningful.
std::size_t open_descriptor_count() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

}  // namespace rawtodb_test
