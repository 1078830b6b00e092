// The rawtodb program: turns a binary file into assembler source, lines of " DB " and the
// file's bytes in decimal, so that its bytes can be assembled into another program.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string_view>

namespace rawtodb {

using ReadBuffer = std::unique_ptr<std::uint8_t[]>;
// Hands out the read buffer of read_chunk_bytes bytes, or nullptr when there is no memory.
using ReadBufferAllocator = ReadBuffer (*)();

// Takes the read buffer from the heap.
ReadBuffer allocate_read_buffer();

// Runs the program on its command line (args[0] is the program's name), writes its messages
// to out, one line each, and returns the exit status: 0 after a complete conversion, else 1.
// A failure adds one line to err that names the file and the reason, or the argument that is
// wrong.
int run(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

// The same with the read buffer taken from allocate instead of the heap.
int run(std::span<const std::string_view> args, std::ostream& out, std::ostream& err,
        ReadBufferAllocator allocate);

}  // namespace rawtodb
