// The terminal key decoder: any bytes, fed whole, one at a time or split at random places, give
// the same keys, and a time-out after them ends any sequence left unfinished.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <span>
#include <vector>

#include "host/terminal/key_decoder.h"

namespace {

using host::terminal::KeyDecoder;
using host::terminal::KeyEvent;

std::vector<KeyEvent> finish(KeyDecoder& decoder, std::vector<KeyEvent> keys) {
    if (decoder.pending()) decoder.time_out(keys);
    if (decoder.pending()) std::abort();  // a time-out always ends what was begun
    return keys;
}

std::vector<KeyEvent> decode_whole(std::span<const std::uint8_t> bytes) {
    KeyDecoder decoder;
    std::vector<KeyEvent> keys;
    decoder.feed(bytes, keys);
    return finish(decoder, std::move(keys));
}

std::vector<KeyEvent> decode_bytewise(std::span<const std::uint8_t> bytes) {
    KeyDecoder decoder;
    std::vector<KeyEvent> keys;
    for (const std::uint8_t byte : bytes) decoder.feed(byte, keys);
    return finish(decoder, std::move(keys));
}

// Split where a generator seeded by the input says, so every input has its own splits.
std::vector<KeyEvent> decode_split(std::span<const std::uint8_t> bytes) {
    std::seed_seq seed(bytes.begin(), bytes.end());
    std::mt19937 random(seed);
    KeyDecoder decoder;
    std::vector<KeyEvent> keys;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t length = std::min<std::size_t>(random() % 9, bytes.size() - at);
        decoder.feed(bytes.subspan(at, length), keys);
        at += length;
    }
    return finish(decoder, std::move(keys));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::vector<KeyEvent> whole = decode_whole(bytes);
    if (decode_bytewise(bytes) != whole) std::abort();
    if (decode_split(bytes) != whole) std::abort();
    return 0;
}
