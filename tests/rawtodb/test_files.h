// Files for the converter's tests: a temporary folder that goes away with the test, whole-file
// reads and writes, reproducible random contents and a count of the process's open files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace rawtodb_test {

// A folder that lives as long as the test.
using TempDir = testsupport::TempDir;

using Bytes = std::vector<std::uint8_t>;

void write_file(const std::string& path, const Bytes& contents);
std::string read_file(const std::string& path);
Bytes random_bytes(std::size_t count, unsigned seed);

// The number of files the test process has open, to show that a run closed everything.
std::size_t open_descriptor_count();

}  // namespace rawtodb_test
