// DOS's side of staying resident: the loader's block with its program segment prefix, resizing
// it, and function 31h keeping the requested part (never less than DOS keeps) and ending the
// program with its return code.
#include <gtest/gtest.h>

#include "pcsim/machine.h"
#include "pcsim/program_exit.h"

namespace {

using pcsim::Dos;
using pcsim::Machine;

int stay_resident(Machine& machine, std::uint16_t paragraphs, std::uint8_t code = 0) {
    return pcsim::run_program(machine,
                              [&]() -> int { machine.dos().keep_resident(code, paragraphs); });
}

TEST(ResidentMemory, TheLoadersBlockStartsWithAProgramSegmentPrefix) {
    Machine machine;
    const auto psp = machine.dos().load_program(100);
    ASSERT_TRUE(psp);
    const std::uint32_t at = pcsim::FarPtr{*psp, 0}.linear();
    EXPECT_EQ(machine.memory().read8(at), 0xCD);  // INT 20h
    EXPECT_EQ(machine.memory().read8(at + 1), 0x20);
    EXPECT_EQ(machine.memory().read16(at + 2), *psp + Dos::psp_paragraphs + 100);
    EXPECT_FALSE(machine.dos().load_program(Dos::max_free_kb * 64)) << "no room for a second one";
}

TEST(ResidentMemory, KeepingPartOfTheBlockGivesTheRestBackAndEndsWithTheReturnCode) {
    Machine machine;
    ASSERT_TRUE(machine.dos().load_program(1000));
    EXPECT_EQ(stay_resident(machine, 455, 7), 7);
    EXPECT_EQ(machine.dos().resident_paragraphs(), 455u);
    EXPECT_EQ(machine.dos().largest_free_paragraphs(), Dos::max_free_kb * 64 - 455);
}

TEST(ResidentMemory, DosKeepsAtLeastSixParagraphsAndLeavesABlockItCannotGrow) {
    // The block: the prefix and 100 paragraphs of image, 116 in all.
    const std::pair<std::uint16_t, std::uint32_t> cases[] = {
        {0, 6},
        {2, 6},
        {200, 200},     // grown into the free memory after it
        {0xFFFF, 116},  // more than there is: the block stays as it was
    };
    for (const auto& [asked, kept] : cases) {
        Machine machine;
        ASSERT_TRUE(machine.dos().load_program(100));
        EXPECT_EQ(stay_resident(machine, asked), 0);
        EXPECT_EQ(machine.dos().resident_paragraphs(), kept) << asked;
    }
}

TEST(ResidentMemory, ResizingNeedsABlockAndRoomAfterIt) {
    Machine machine;
    Dos& dos = machine.dos();
    const auto first = dos.allocate(10);
    const auto second = dos.allocate(10);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(dos.resize(*first, 5));
    EXPECT_TRUE(dos.resize(*first, 10));
    EXPECT_FALSE(dos.resize(*first, 11)) << "the second block is in the way";
    EXPECT_FALSE(dos.resize(static_cast<std::uint16_t>(*first + 1), 5)) << "not a block";
    EXPECT_FALSE(dos.resize(*second, 0));
    EXPECT_TRUE(dos.resize(*second, 20));
}

}  // namespace
