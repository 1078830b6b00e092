// The program around the conversion: the command line, opening and creating the two files,
// the read buffer, and the one message that tells how it went.
#include "tools/rawtodb/rawtodb.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "base/expected.h"
#include "base/unique_fd.h"
#include "tools/rawtodb/converter.h"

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

// The program's message on out, and on err the file it concerns and why.
int report_file(std::ostream& out, std::ostream& err, std::string_view message,
                const std::string& path, std::string_view reason) {
    err << "rawtodb: " << path << ": " << reason << '\n';
    return report(out, message, exit_failure);
}

// The system's reason for the failure just seen, or `short_count` when it gave none.
std::string system_reason(std::string_view short_count) {
    return errno != 0 ? std::strerror(errno) : std::string(short_count);
}

// A file length as DOS knows it is 32-bit: a longer source has none to convert.
constexpr std::uint64_t max_source_bytes = 0xFFFF'FFFF;

// Opens the source for reading. Only an ordinary file has a length to take: a directory, a
// pipe or a device is refused like a file that does not exist, and so is a file of 4 GiB or
// more; the error says why. O_NONBLOCK keeps the open of a pipe from waiting for a writer; it
// changes nothing for the reads of an ordinary file.
base::Expected<base::UniqueFd> open_source(const std::string& path, struct stat& status) {
    base::UniqueFd source(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!source.valid() || ::fstat(source.get(), &status) != 0)
        return base::failure(std::strerror(errno));
    if (S_ISDIR(status.st_mode)) return base::failure(std::strerror(EISDIR));
    if (!S_ISREG(status.st_mode)) return base::failure("Is not a regular file");
    if (static_cast<std::uint64_t>(status.st_size) > max_source_bytes)
        return base::failure("Is 4 GiB or longer");
    return source;
}

// Truncating the source as the destination would lose it and convert nothing.
bool names_the_source(const std::string& path, const struct stat& source_status) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && status.st_dev == source_status.st_dev &&
           status.st_ino == source_status.st_ino;
}

base::UniqueFd create_destination(const std::string& path) {
    return base::UniqueFd(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, destination_mode));
}

}  // namespace

ReadBuffer allocate_read_buffer() {
    return ReadBuffer(new (std::nothrow) std::uint8_t[read_chunk_bytes]);
}

int run(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
    return run(args, out, err, allocate_read_buffer);
}

int run(std::span<const std::string_view> args, std::ostream& out, std::ostream& err,
        ReadBufferAllocator allocate) {
    if (args.size() != expected_argument_count) {
        out << usage_heading << '\n' << usage_line << '\n';
        err << "rawtodb: expected a source file and a destination file, got "
            << (args.empty() ? 0 : args.size() - 1)
            << (args.size() == 2 ? " argument" : " arguments") << '\n';
        return exit_failure;
    }
    const std::string source_path(args[1]);
    const std::string destination_path(args[2]);

    struct stat source_status {};
    const base::Expected<base::UniqueFd> source = open_source(source_path, source_status);
    if (!source) return report_file(out, err, read_error, source_path, source.error());

    if (names_the_source(destination_path, source_status)) {
        return report_file(out, err, write_error, destination_path, "it is the source file itself");
    }
    base::UniqueFd destination = create_destination(destination_path);
    if (!destination.valid())
        return report_file(out, err, write_error, destination_path, std::strerror(errno));

    const ReadBuffer buffer = allocate();
    if (!buffer) return report(out, memory_error, exit_failure);

    const ConvertResult result =
        convert(source->get(), source_status.st_size, destination.get(),
                std::span<std::uint8_t, read_chunk_bytes>(buffer.get(), read_chunk_bytes));
    const std::string failure =
        system_reason(result == ConvertResult::read_failed ? "it ended before its length"
                                                           : "the write was cut short");
    // The close is checked before success is claimed: it is the last word on the written data.
    const int close_error = destination.close();
    switch (result) {
        case ConvertResult::read_failed:
            return report_file(out, err, read_error, source_path, failure);
        case ConvertResult::write_failed:
            return report_file(out, err, write_error, destination_path, failure);
        case ConvertResult::converted:
            break;
    }
    if (close_error != 0)
        return report_file(out, err, write_error, destination_path, std::strerror(close_error));
    return report(out, success, exit_success);
}

}  // namespace rawtodb
