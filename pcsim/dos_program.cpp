// DOS's calls for a program's own memory: the block the loader gives it, resizing a block, and
// terminate and stay resident.
#include <algorithm>

#include "pcsim/dos.h"
#include "pcsim/machine.h"
#include "pcsim/program_exit.h"

namespace pcsim {

namespace {
// The first bytes of every program segment prefix: INT 20h, then the segment just past the
// program's memory.
constexpr std::uint8_t int_opcode = 0xCD;
constexpr std::uint8_t terminate_interrupt = 0x20;
constexpr std::uint16_t memory_end_offset = 2;
// DOS never keeps less than this of a resident program.
constexpr std::uint32_t least_resident_paragraphs = 6;
}  // namespace

std::optional<std::uint16_t> Dos::load_program(std::uint32_t image_paragraphs) {
    const std::uint32_t paragraphs = psp_paragraphs + image_paragraphs;
    const auto segment = allocate(paragraphs);
    if (!segment) return std::nullopt;
    Memory& memory = machine_.memory();
    const FarPtr psp{*segment, 0};
    memory.write8(psp.linear(), int_opcode);
    memory.write8(psp.linear() + 1, terminate_interrupt);
    memory.write16(psp.linear() + memory_end_offset,
                   static_cast<std::uint16_t>(*segment + paragraphs));
    program_segment_ = *segment;
    return segment;
}

bool Dos::resize(std::uint16_t segment, std::uint32_t paragraphs) {
    const auto block = blocks_.find(segment);
    if (block == blocks_.end() || paragraphs == 0) return false;
    const auto next = std::next(block);
    const std::uint32_t room =
        (next == blocks_.end() ? memory_top_segment : std::uint32_t{next->first}) - segment;
    if (paragraphs > room) return false;
    block->second.paragraphs = paragraphs;
    return true;
}

void Dos::keep_resident(std::uint8_t return_code, std::uint16_t paragraphs) {
    if (program_segment_ != 0) {
        // A size the block cannot grow to leaves it as it was, as DOS does.
        resize(program_segment_, std::max<std::uint32_t>(paragraphs, least_resident_paragraphs));
        resident_paragraphs_ = blocks_[program_segment_].paragraphs;
    }
    throw ProgramExit{return_code};
}

}  // namespace pcsim
