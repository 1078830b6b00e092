// Construction of the text-window layer and its two replaceable pieces: the key wait and the
// source of save areas.
#include "textwin/text_windows.h"

#include <new>

namespace textwin {

namespace {

// A DOS program of this kind takes its heap from its one 64 KB data segment, so no save area
// of 64 KB or more can ever be had; this also keeps a nonsensical rectangle from asking the
// host for gigabytes.
constexpr std::size_t max_heap_block_bytes = 0xFFFF;

SaveArea allocate_from_heap(std::size_t bytes) {
    if (bytes > max_heap_block_bytes) return nullptr;
    return SaveArea(new (std::nothrow) std::uint8_t[bytes]());
}

}  // namespace

TextWindows::TextWindows(pcsim::OsApi& api) : api_(api) {
    set_key_wait({});
    set_save_area_allocator({});
}

void TextWindows::set_key_wait(KeyWait key_wait) {
    if (key_wait) {
        key_wait_ = std::move(key_wait);
    } else {
        key_wait_ = [this](pcsim::KBDKEYINFO& key) {
            api_.KbdCharIn(key, pcsim::KbdWait::wait, 0);
        };
    }
}

void TextWindows::set_save_area_allocator(SaveAreaAllocator allocator) {
    allocate_save_area_ = allocator ? std::move(allocator) : SaveAreaAllocator(allocate_from_heap);
}

void TextWindows::wait_key(pcsim::KBDKEYINFO& key) {
    key_wait_(key);
}

}  // namespace textwin
