// The files of a conversion. The input is opened without waiting and must be a regular file;
// the output is written to a new file beside its destination and renamed into place once it is
// whole, so that a failure or an interruption never leaves a half-written file that looks
// whole, and an existing file is replaced only by a complete one.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace clipconv {

// Opens `path` for reading; -1 with a one-line `error` when it cannot be read or is not a
// regular file (a directory, a device, a named pipe that would have to wait for a writer).
int open_input(const std::string& path, std::string& error);

class ReplacingFile {
  public:
    // Refuses a destination that is the input itself (same device and inode, links included),
    // a directory or anything else that is not a regular file; then creates the new file.
    static std::unique_ptr<ReplacingFile> create(const std::string& destination, int input,
                                                 std::string& error);
    // Removes the new file unless it was committed.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    int descriptor() const { return descriptor_; }
    bool write(std::span<const std::uint8_t> bytes, std::string& error);
    // Makes the new file durable and puts it in the destination's place.
    bool commit(std::string& error);

  private:
    ReplacingFile(std::string destination, std::string target, std::string temporary,
                  int descriptor)
        : destination_(std::move(destination)),
          target_(std::move(target)),
          temporary_(std::move(temporary)),
          descriptor_(descriptor) {}
    bool fail(const std::string& what, std::string& error) const;

    std::string destination_;  // as typed, for messages
    std::string target_;       // the file that is replaced: a link's target
    std::string temporary_;
    int descriptor_;
    bool committed_ = false;
};

}  // namespace clipconv
