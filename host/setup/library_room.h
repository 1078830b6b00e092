// Address space made sure of before a call into a library that allocates without checking:
// libsoxr's filter and buffers, and libvorbis's decoder and encoder under libsndfile, write
// through a null pointer when an allocation fails, so their callers ask for the room first and
// end with "out of memory" instead of a crash.
#pragma once

#include <sys/mman.h>

#include <cstddef>

namespace host {

// Room for the library's own needs beyond the data of one call.
inline constexpr std::size_t library_room_bytes = 2 << 20;

// True when `bytes` of address space can be had now: reserved, then given back at once.
inline bool room_for_library(std::size_t bytes = library_room_bytes) {
    void* room =
        ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED) return false;
    ::munmap(room, bytes);
    return true;
}

}  // namespace host
