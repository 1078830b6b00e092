// DOS services of the model: memory blocks, files on host paths, Ctrl-Break and exit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "pcsim/machine.h"
#include "pcsim/program_exit.h"
#include "tests/support/temp_dir.h"

namespace {

using pcsim::FarPtr;
using pcsim::Machine;

// Calls the DOS services of a simulated machine and checks the values and errors they give back. A
// test makes a Machine of its own, so memory blocks, handles and interrupt vectors do not carry
// over from one to the next. Reads and writes move bytes between a host file and the machine's
// memory at a segment and offset. The break and exit tests pass their program as a lambda to
// run_program, which turns the way it ends into a status.
TEST(DosMemory, HandsOutBlocksUpToTheFreeMemory) {
    Machine machine({pcsim::ProcessorClass::i80286, 64});
    // A paragraph is 16 bytes, so a kilobyte has 64 of them, and 64 KB make 4096 paragraphs.
    EXPECT_EQ(machine.dos().largest_free_paragraphs(), 64u * 64);
    // Two blocks of 32 KB, 2048 paragraphs each, use up all the memory, so that even a single
    // paragraph more is refused.
    const auto first = machine.dos().allocate(32 * 64);
    const auto second = machine.dos().allocate(32 * 64);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(machine.dos().allocate(1));
    EXPECT_TRUE(machine.dos().free(*first));
    // The freed block leaves a hole of 2048 paragraphs. A block of 1024 goes to its start, hence
    // the same address as before; the 1024 left are too few for the next request.
    EXPECT_EQ(machine.dos().allocate(16 * 64), first);
    EXPECT_FALSE(machine.dos().allocate(32 * 64));
}

TEST(DosFiles, ReadAndWriteMoveBytesBetweenFilesAndMemory) {
    const auto dir = std::filesystem::temp_directory_path() / "pcsim_dos_test";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "data.bin").string();
    Machine machine;
    // Segment times 16 plus offset: 0x2000:0x0010 is the linear address 0x20010.
    const FarPtr buffer{0x2000, 0x0010};
    for (int i = 0; i < 5; ++i)
        machine.memory().write8(buffer.linear() + i, static_cast<std::uint8_t>(i + 1));

    const auto created = machine.dos().create(path);
    ASSERT_TRUE(created.ok());
    EXPECT_EQ(machine.dos().write(created.value, buffer, 5).value, 5);
    EXPECT_TRUE(machine.dos().close(created.value).ok());

    const auto opened = machine.dos().open(path, pcsim::OpenAccess::read);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(machine.dos().length(opened.value).value_or(0), 5u);
    // Another address than the one written from, so the bytes found there must have come from the
    // file.
    const FarPtr target{0x3000, 0};
    EXPECT_EQ(machine.dos().read(opened.value, target, 100).value, 5);  // short at the end
    EXPECT_EQ(machine.memory().read8(target.linear() + 4), 5);
    // Zero bytes is how the end of the file shows.
    EXPECT_EQ(machine.dos().read(opened.value, target, 100).value, 0);
    machine.dos().close(opened.value);
    std::filesystem::remove_all(dir);
}

TEST(DosFiles, FailuresAreErrorsNotHandles) {
    Machine machine;
    EXPECT_EQ(machine.dos().open("/nonexistent/dir/file", pcsim::OpenAccess::read).error,
              pcsim::DosError::file_not_found);
    EXPECT_FALSE(machine.dos().open("/", pcsim::OpenAccess::read).ok());
    EXPECT_EQ(machine.dos().read(17, FarPtr{0x2000, 0}, 1).error, pcsim::DosError::invalid_handle);
    // /proc takes no new files, so this fails for root as well.
    EXPECT_FALSE(machine.dos().create("/proc/no_such_dir/x").ok());
}

TEST(DosFiles, WhatHasNoDosLengthIsRefusedWithoutWaiting) {
    testsupport::TempDir dir;
    const std::string pipe = dir.path("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    Machine machine;
    // No writer and no reader: an open that waited for one would never return.
    for (const auto access :
         {pcsim::OpenAccess::read, pcsim::OpenAccess::write, pcsim::OpenAccess::read_write}) {
        EXPECT_FALSE(machine.dos().open(pipe, access).ok());
    }
    // create is held to the same rule as open: it must refuse the pipe, not wait on it.
    EXPECT_EQ(machine.dos().create(pipe).error, pcsim::DosError::access_denied);
    EXPECT_EQ(machine.dos().open(dir.root().string(), pcsim::OpenAccess::read).error,
              pcsim::DosError::access_denied);
}

TEST(DosFiles, LengthsAreThirtyTwoBitAndLongerFilesAreRefused) {
    testsupport::TempDir dir;
    const std::string path = dir.write_file("sparse.bin", {});
    // The cast comes before the shift, as 1 << 32 does not fit in an int.
    constexpr std::uintmax_t four_gib = std::uintmax_t{1} << 32;
    Machine machine;

    // Growing an empty file this way leaves a hole, so the test does not write 4 GiB to the disk.
    std::filesystem::resize_file(path, four_gib - 1);
    const auto opened = machine.dos().open(path, pcsim::OpenAccess::read);
    ASSERT_TRUE(opened.ok());
    // 4,294,967,295 is the largest length that 32 bits hold. value_or(0) makes a missing length
    // fail the comparison.
    EXPECT_EQ(machine.dos().length(opened.value).value_or(0), 0xFFFF'FFFFu);
    // Grown past 32 bits while open: no length rather than a wrapped one, and why.
    std::filesystem::resize_file(path, four_gib + 100);
    // Cut to 32 bits, this length would come out as 100.
    const auto grown = machine.dos().length(opened.value);
    ASSERT_FALSE(grown);
    EXPECT_EQ(grown.error(), "Is 4 GiB or longer");
    machine.dos().close(opened.value);

    // Cut to 32 bits, the two sizes would be 0 and 100 and pass for those of small files.
    for (const std::uintmax_t size : {four_gib, four_gib + 100}) {
        std::filesystem::resize_file(path, size);
        EXPECT_EQ(machine.dos().open(path, pcsim::OpenAccess::read).error,
                  pcsim::DosError::access_denied)
            << size;
        EXPECT_FALSE(machine.dos().open(path, pcsim::OpenAccess::read_write).ok()) << size;
    }
}

TEST(DosFiles, AFullDiskIsAShortWrite) {
    Machine machine;
    // On Linux a write to /dev/full fails for lack of space.
    const auto full = machine.dos().open("/dev/full", pcsim::OpenAccess::write);
    ASSERT_TRUE(full.ok());
    const auto result = machine.dos().write(full.value, FarPtr{0x2000, 0}, 10);
    // DOS reports a full disk by the count and not by an error, so a caller has to compare the
    // count with what it asked for.
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.value, 0);
}

TEST(DosBreak, DefaultHandlerEndsTheProgram) {
    Machine machine;
    const int status = pcsim::run_program(machine, [&] {
        // This does not end the program by itself; the print after it does, so the return of 0 is
        // not reached.
        machine.raise_break();
        machine.dos().print("before\n");  // DOS acts on Ctrl-Break at its next call
        return 0;
    });
    EXPECT_EQ(status, pcsim::break_exit_status);
}

TEST(DosBreak, HandlerReturningWithoutCarryLetsTheProgramGoOn) {
    Machine machine;
    int handled = 0;
    // The handler holds a reference to `handled`, which must live as long as the handler can be
    // called.
    const FarPtr handler =
        machine.vectors().add_native("ignore break", [&](pcsim::InterruptFrame&) { ++handled; });
    // Read before the program runs, because the program replaces the vector. 0x23 is DOS's
    // Ctrl-Break vector.
    const FarPtr inherited = machine.dos().get_vector(0x23);
    const int status = pcsim::run_program(machine, [&] {
        machine.dos().set_vector(0x23, handler);
        machine.raise_break();
        // The pending break is acted on here, without a DOS call.
        machine.check_break();
        return 7;
    });
    // 7 shows that the program ran on to its own return after the handler.
    EXPECT_EQ(status, 7);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(machine.dos().get_vector(0x23), inherited);  // put back when the program ends
}

TEST(DosExit, TerminateUnwindsToTheProgramsStatus) {
    Machine machine;
    // terminate does not come back, so the lambda has no return statement and must name its return
    // type.
    EXPECT_EQ(pcsim::run_program(machine, [&]() -> int { machine.dos().terminate(3); }), 3);
}

}  // namespace
