// Left Shift from a file, for tests and scripts: down while the file's first byte is '1'.
#pragma once

#include <memory>
#include <string>

#include "base/expected.h"
#include "pcsim/host_links.h"

namespace host {

class FileShiftSource final : public pcsim::ShiftKeySource {
  public:
    // The reason when the file cannot be read now.
    static base::Expected<std::unique_ptr<FileShiftSource>> open(const std::string& path);

    // Reads the file afresh each time, so a writer may rewrite or replace it at any moment; a
    // file that has gone or cannot be read counts as the key up.
    bool left_shift_down() override;

  private:
    explicit FileShiftSource(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

}  // namespace host
