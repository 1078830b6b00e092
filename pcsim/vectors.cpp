// The interrupt vector table and native handlers.
#include "pcsim/vectors.h"

#include "pcsim/bios_data.h"
#include "pcsim/memory.h"

namespace pcsim {

namespace {
constexpr std::uint32_t vector_address(std::uint8_t number) {
    return bios_data::vector_table + std::uint32_t{number} * 4;
}
constexpr std::uint16_t native_stride = 16;
}  // namespace

FarPtr Vectors::get(std::uint8_t number) const {
    return memory_.read_far(vector_address(number));
}

void Vectors::set(std::uint8_t number, FarPtr handler) {
    memory_.write_far(vector_address(number), handler);
}

FarPtr Vectors::add_native(std::string name, InterruptHandler handler) {
    const std::size_t index = native_count_.load(std::memory_order_relaxed);
    if (index == max_natives) return {};  // the null address: no code there
    natives_[index] = {std::move(name), std::move(handler)};
    native_count_.store(index + 1, std::memory_order_release);
    return {native_segment, static_cast<std::uint16_t>(native_base_offset + index * native_stride)};
}

const Vectors::Native* Vectors::find(FarPtr address) const {
    if (address.segment != native_segment || address.offset < native_base_offset) return nullptr;
    const std::uint16_t relative = static_cast<std::uint16_t>(address.offset - native_base_offset);
    if (relative % native_stride != 0) return nullptr;
    const std::size_t index = relative / native_stride;
    return index < native_count_.load(std::memory_order_acquire) ? &natives_[index] : nullptr;
}

bool Vectors::is_native(FarPtr address) const {
    return find(address) != nullptr;
}

std::string Vectors::name_of(FarPtr address) const {
    const Native* native = find(address);
    return native ? native->name : "no code";
}

bool Vectors::call(FarPtr target, InterruptFrame& frame) const {
    const Native* native = find(target);
    if (native == nullptr) return false;
    native->handler(frame);
    return true;
}

}  // namespace pcsim
