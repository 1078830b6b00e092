// The DOS services the kit uses: interrupt vectors (INT 21h functions 35h and 25h), files on
// host paths through handles in binary mode, conventional memory in paragraphs, console output
// on the standard handles, Ctrl-Break through INT 23h, and the terminate calls.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "base/unique_fd.h"
#include "pcsim/save_copies.h"
#include "pcsim/types.h"

namespace pcsim {

class Machine;

// DOS error codes the model returns.
enum class DosError : std::uint16_t {
    none = 0,
    file_not_found = 2,
    path_not_found = 3,
    too_many_open_files = 4,
    access_denied = 5,
    invalid_handle = 6,
    insufficient_memory = 8,
    invalid_block = 9,
    write_fault = 29,
    read_fault = 30,
};

// A DOS call's result: the value in AX on success, or the error with the carry flag set.
struct DosResult {
    std::uint16_t value = 0;
    DosError error = DosError::none;
    bool ok() const { return error == DosError::none; }
};

enum class OpenAccess : std::uint8_t { read = 0, write = 1, read_write = 2 };

// The attribute bits of function 43h.
namespace file_attribute {
constexpr std::uint16_t read_only = 0x01;
constexpr std::uint16_t directory = 0x10;
constexpr std::uint16_t archive = 0x20;
}  // namespace file_attribute

// A new file made to take the place of an existing one (Dos::create_replacement).
struct Replacement {
    std::uint16_t handle = 0;
    std::string new_path;     // the new file, beside the one it replaces
    std::string target_path;  // the file it is to replace, symbolic links followed
};

// What Dos::create_replacement made. Without a replacement the file is to be written where it
// stands, unless the disk had no room even for the new, empty file: writing in place would then
// truncate the old file and leave only what fits, so the caller reports a disk error instead.
struct ReplacementOutcome {
    std::optional<Replacement> replacement;
    bool disk_full = false;
};

class Dos {
  public:
    static constexpr std::uint8_t break_vector = 0x23;
    static constexpr std::uint16_t stdin_handle = 0;
    static constexpr std::uint16_t stdout_handle = 1;
    static constexpr std::uint16_t stderr_handle = 2;
    // Conventional memory ends at A000h; the program's free memory lies below it.
    static constexpr std::uint16_t memory_top_segment = 0xA000;
    static constexpr unsigned max_free_kb = 600;

    // `program_name` names the files that a save leaves beside the user's (its new file, its
    // copies) and its state folder, so that those of different programs never mix.
    Dos(Machine& machine, unsigned free_kb, std::string_view program_name);
    Dos(const Dos&) = delete;
    Dos& operator=(const Dos&) = delete;

    // INT 21h functions 35h and 25h. Setting a vector is done with interrupts disabled, so the
    // timer never sees half of a new address.
    FarPtr get_vector(std::uint8_t number);
    void set_vector(std::uint8_t number, FarPtr handler);

    // Files (functions 3Dh, 3Ch, 3Fh, 40h, 3Eh, 42h). Handles 0 to 2 are the host's standard
    // streams. Created files are truncated and get read and write permission. Opening never
    // waits, and refuses (access denied) what has no DOS length: a directory, a named pipe, a
    // socket, or a file of 4 GiB or more. An open for reading and writing of a file that may
    // only be read gives a handle for reading: its writes fail.
    DosResult open(const std::string& path, OpenAccess access);
    DosResult create(const std::string& path);
    DosResult read(std::uint16_t handle, FarPtr to, std::uint16_t count);
    DosResult write(std::uint16_t handle, FarPtr from, std::uint16_t count);
    DosResult write_bytes(std::uint16_t handle, std::span<const std::uint8_t> bytes);
    DosResult close(std::uint16_t handle);
    // The file's length in bytes, the read/write position left where it was; the reason when
    // there is none: no such handle, or a file grown too long for 32 bits.
    base::Expected<std::uint32_t> length(std::uint16_t handle);
    // Moves the read/write position to `position` from the start; the position, or the reason
    // it cannot move (no such handle, a device that cannot seek).
    base::Expected<std::uint32_t> seek(std::uint16_t handle, std::uint32_t position);

    // Replacing a file whole, so that a failed write never leaves it half overwritten: write
    // the bytes into create_replacement's new file, commit and close it, then rename it over
    // the target; on a failure remove it instead.
    // Function 68h: what was written through the handle is on the disk when it returns.
    DosResult commit(std::uint16_t handle);
    // Function 56h: the file `from` takes the name `to` in one step, replacing a file of that
    // name as the host renames; the change of names is on the disk when it returns.
    DosResult rename(const std::string& from, const std::string& to);
    // Function 41h: deletes the file.
    DosResult remove(const std::string& path);
    // A new, empty file open for writing in the folder of the file that `path` names (after
    // symbolic links), with that file's permissions and owner, under a name of its own.
    // Nothing is made, and nothing is returned, unless that file exists as an ordinary file
    // with no other hard link, this program may write it, and the new file can be made there
    // with the same permissions and owner; `disk_full` says that it could not be made for lack
    // of room (space, inodes or quota). The new file's name (".NAME.PROGRAM-save-XXXXXX", after
    // the program the machine runs) is one that only this makes, and it stays locked while its
    // handle is open: new files of the same target left by a program that was killed before its
    // rename, which nobody holds any more, are removed first.
    ReplacementOutcome create_replacement(const std::string& path);
    // Writing a file in place (one with other hard links, or in a folder where no new file may
    // be made) without putting its old bytes at risk: first a copy of them (save_copies().keep),
    // then the file written over without being emptied first, cut at its new end (truncate),
    // committed, and the copy removed. The copies are named after the program.
    const SaveCopies& save_copies() const { return save_copies_; }
    // Function 40h with a count of 0: the file ends at the handle's position.
    DosResult truncate(std::uint16_t handle);
    // Function 43h (get): the attribute bits of what `path` names (file_attribute), or the
    // error when nothing has that name.
    DosResult attributes(const std::string& path);
    // Function 60h: the full name of the file `path` names, from the root with every symbolic
    // link followed, so that two names of one file compare equal; for a file not yet there its
    // folder's full name and its own; the name as given when not even the folder is there.
    std::string true_name(const std::string& path);

    // Why the last file call above failed, or wrote less than asked, in the host's words ("No
    // such file or directory", "Is a directory"), as function 59h gives the extended error: for
    // a message that names the reason.
    const std::string& failure_reason() const { return failure_reason_; }

    // Console output of a program (handles 1 and 2); tests can capture it.
    void print(std::string_view text) { write_text(stdout_handle, text); }
    void write_text(std::uint16_t handle, std::string_view text);
    void set_console_output(std::function<void(std::uint16_t, std::string_view)> output) {
        console_output_ = std::move(output);
    }

    // Memory (functions 48h and 49h): blocks of paragraphs from the free conventional memory.
    std::optional<std::uint16_t> allocate(std::uint32_t paragraphs);
    bool free(std::uint16_t segment);
    std::uint32_t largest_free_paragraphs() const;

    // The program's Ctrl-Break handling: runs INT 23h; a handler that returns with the carry
    // flag set (the default DOS handler does) ends the program.
    void handle_break();
    FarPtr default_break_handler() const { return default_break_handler_; }

    // Function 4Ch.
    [[noreturn]] void terminate(int status);

    // A program's own memory (function 4Bh's loading and functions 4Ah and 31h).
    // The loader's part: one block holding the program segment prefix and `image_paragraphs`
    // of image after it. Returns the prefix's segment, which the program is given at entry, or
    // nothing when the free memory is too small.
    std::optional<std::uint16_t> load_program(std::uint32_t image_paragraphs);
    // Function 4Ah: makes a block larger or smaller in place; false when it is no block or the
    // memory after it is taken.
    bool resize(std::uint16_t segment, std::uint32_t paragraphs);
    // Function 31h: ends the program with `return_code` and keeps `paragraphs` of its memory,
    // counted from the program segment prefix, resident (at least 6, as DOS keeps); the rest
    // goes back to the free memory.
    [[noreturn]] void keep_resident(std::uint8_t return_code, std::uint16_t paragraphs);
    // What function 31h kept: 0 while no program has stayed resident.
    std::uint32_t resident_paragraphs() const { return resident_paragraphs_; }
    static constexpr std::uint32_t psp_paragraphs = 16;

  private:
    struct Block {
        std::uint32_t paragraphs;
    };
    // The host's descriptor behind a handle, or -1.
    int host_fd(std::uint16_t handle) const;
    // The first handle free for a file, or nothing when all are taken.
    std::optional<std::uint16_t> free_handle() const;
    DosResult open_host(const std::string& path, int flags, DosError fallback);
    DosResult read_host(std::uint16_t handle, std::span<std::uint8_t> into);
    // A failed call: the error, with the host's errno text or the model's own reason kept.
    DosResult host_failure(DosError error);
    DosResult refusal(DosError error, std::string_view reason);

    static constexpr std::size_t max_handles = 20;
    // Handles 0 to 2 are the host's own standard streams, which are never closed here.
    static constexpr std::uint16_t first_file_handle = stderr_handle + 1;

    Machine& machine_;
    // The open files of handles first_file_handle and up.
    std::array<base::UniqueFd, max_handles - first_file_handle> files_;
    std::string replacement_infix_;
    SaveCopies save_copies_;
    std::uint16_t free_start_segment_;
    std::map<std::uint16_t, Block> blocks_;
    FarPtr default_break_handler_;
    std::uint16_t program_segment_ = 0;
    std::uint32_t resident_paragraphs_ = 0;
    std::function<void(std::uint16_t, std::string_view)> console_output_;
    std::string failure_reason_;
};

}  // namespace pcsim
