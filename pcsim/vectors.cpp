// The interrupt vector table and native handlers.
#include "pcsim/vectors.h"

#include "pcsim/bios_data.h"
#include "pcsim/memory.h"

namespace pcsim {

// Keeps native handlers in numbered slots, each reached through a far address computed from its
// index. The slot is filled before the release store publishes the new count; the count is read
// without a lock, so registrations must not overlap.
FarPtr Vectors::add_native(std::string name, InterruptHandler handler) {
    const std::size_t index = native_count_.load(std::memory_order_relaxed);
    if (index == max_natives) return {};  // the null address: no code there
    natives_[index] = {std::move(name), std::move(handler)};
    native_count_.store(index + 1, std::memory_order_release);
    return {native_segment, static_cast<std::uint16_t>(native_base_offset + index * native_stride)};
}

bool Vectors::is_native(FarPtr address) const {
    return find(address) != nullptr;
}

std::string Vectors::name_of(FarPtr address) const {
    const Native* native = find(address);
    return native ? native->name : "no code";
}

}  // namespace pcsim
