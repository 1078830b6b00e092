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

#include "base/expected.h"
#include "base/unique_fd.h"

namespace clipconv {

// Opens `path` for reading; a one-line error when it cannot be read or is not a regular file
// (a directory, a device, a named pipe that would have to wait for a writer).
base::Expected<base::UniqueFd> open_input(const std::string& path);

class ReplacingFile {
  public:
    // Refuses a destination that is the input itself (same device and inode, links included),
    // a directory or anything else that is not a regular file; then creates the new file.
    static base::Expected<std::unique_ptr<ReplacingFile>> create(const std::string& destination,
                                                                 int input);
    // Removes the new file unless it was committed.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    int descriptor() const { return descriptor_.get(); }
    base::Expected<void> write(std::span<const std::uint8_t> bytes);
    // Makes the new file durable and puts it in the destination's place.
    base::Expected<void> commit();

  private:
    ReplacingFile(std::string destination, std::string target, std::string temporary,
                  base::UniqueFd descriptor)
        : destination_(std::move(destination)),
          target_(std::move(target)),
          temporary_(std::move(temporary)),
          descriptor_(std::move(descriptor)) {}
    // The message for a failure of `what` whose reason is `error_number`.
    base::Unexpected<std::string> fail(const std::string& what, int error_number) const;

    std::string destination_;  // as typed, for messages
    std::string target_;       // the file that is replaced: a link's target
    std::string temporary_;
    base::UniqueFd descriptor_;
    bool committed_ = false;
};

}  // namespace clipconv
