// The program around the conversion: the command line, opening and creating the two files,
// the read buffer, and the one message that tells how it went.
#include "tools/rawtodb/rawtodb.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <new>
#include <string>

#include "tools/rawtodb/converter.h"
#include "tools/rawtodb/file_descriptor.h"

namespace rawtodb {
namespace {

constexpr std::size_t expected_argument_count = 3;  // the program's name, source, destination

constexpr std::string_view usage_heading = "\nCommand line:";
constexpr std::string_view usage_line = " RAWTODB <source file> <dest file>\n";
constexpr std::string_view read_error = "File read error.";
constexpr std::string_view write_error = "File write error.";
constexpr std::string_view memory_error = "Unable to allocate memory.";
constexpr std::string_view success = "File conversion successful.";

constexpr int exit_success = 0;
constexpr int exit_failure = 1;

// A created destination may be read and written by everyone the process's umask allows.
constexpr mode_t destination_mode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

int report(std::ostream& out, std::string_view message, int status) {
    out << message << '\n';
    return status;
}

// A file length as DOS knows it is 32-bit: a longer source has none to convert.
constexpr std::uint64_t max_source_bytes = 0xFFFF'FFFF;

// Opens the source for reading. Only an ordinary file has a length to take: a directory, a
// pipe or a device is refused like a file that does not exist, and so is a file of 4 GiB or
// more. O_NONBLOCK keeps the open of a pipe from waiting for a writer; it changes nothing for
// the reads of an ordinary file.
FileDescriptor open_source(const std::string& path, struct stat& status) {
    FileDescriptor source(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!source.is_open()) return source;
    if (::fstat(source.get(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
    if (static_cast<std::uint64_t>(status.st_size) > max_source_bytes) return {};
    return source;
}

// Truncating the source as the destination would lose it and convert nothing.
bool names_the_source(const std::string& path, const struct stat& source_status) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && status.st_dev == source_status.st_dev &&
           status.st_ino == source_status.st_ino;
}

FileDescriptor create_destination(const std::string& path) {
    return FileDescriptor(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, destination_mode));
}

}  // namespace

ReadBuffer allocate_read_buffer() {
    return ReadBuffer(new (std::nothrow) std::uint8_t[read_chunk_bytes]);
}

int run(std::span<const std::string_view> args, std::ostream& out) {
    return run(args, out, allocate_read_buffer);
}

int run(std::span<const std::string_view> args, std::ostream& out, ReadBufferAllocator allocate) {
    if (args.size() != expected_argument_count) {
        out << usage_heading << '\n' << usage_line << '\n';
        return exit_failure;
    }
    const std::string source_path(args[1]);
    const std::string destination_path(args[2]);

    struct stat source_status {};
    FileDescriptor source = open_source(source_path, source_status);
    if (!source.is_open()) return report(out, read_error, exit_failure);

    if (names_the_source(destination_path, source_status)) {
        return report(out, write_error, exit_failure);
    }
    FileDescriptor destination = create_destination(destination_path);
    if (!destination.is_open()) return report(out, write_error, exit_failure);

    const ReadBuffer buffer = allocate();
    if (!buffer) return report(out, memory_error, exit_failure);

    const ConvertResult result =
        convert(source.get(), source_status.st_size, destination.get(),
                std::span<std::uint8_t, read_chunk_bytes>(buffer.get(), read_chunk_bytes));
    // The close is checked before success is claimed: it is the last word on the written data.
    const bool destination_closed = destination.close();
    switch (result) {
        case ConvertResult::read_failed:
            return report(out, read_error, exit_failure);
        case ConvertResult::write_failed:
            return report(out, write_error, exit_failure);
        case ConvertResult::converted:
            break;
    }
    if (!destination_closed) return report(out, write_error, exit_failure);
    return report(out, success, exit_success);
}

}  // namespace rawtodb
