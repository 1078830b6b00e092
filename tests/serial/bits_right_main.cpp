// serial_bits_right RECORDING PATTERN DRIFT_PPM: prints the percentage of the recording's bits
// that are right against the stand-in's pattern, for benchmarks.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/serial/bits_right.h"

namespace {

bool slurp(const char* path, std::vector<std::uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: serial_bits_right RECORDING PATTERN DRIFT_PPM\n");
        return 2;
    }
    std::vector<std::uint8_t> recorded;
    std::vector<std::uint8_t> pattern;
    if (!slurp(argv[1], recorded) || !slurp(argv[2], pattern)) {
        std::fprintf(stderr, "serial_bits_right: cannot read %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    const double share = serialtest::share_of_bits_right(
        recorded, pattern, serialtest::line_bits_per_tick(std::atol(argv[3])));
    std::printf("%.2f\n", 100.0 * share);
    return 0;
}
