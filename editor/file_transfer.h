// Moving voice data between the buffer and files through the machine's DOS file services: the
// framed file-name entry, reading a file into the buffer at an offset and writing a range of
// the buffer to a file, both in aligned pieces. Every failure is shown to the user here; the
// commands only look at the result.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "editor/editor_state.h"
#include "pcsim/dos.h"
#include "pcsim/machine.h"
#include "pcsim/vio.h"
#include "textwin/text_windows.h"

namespace editor {

namespace file_text {
constexpr std::string_view create_question = "File does not exist. Create new file? (y/n)";
constexpr std::string_view too_large_question =
    "File is too large for buffer. Edit only the first part of the file (y/n)?";
constexpr std::string_view open_error = "Error opening file.";
constexpr std::string_view read_error = "Disk error reading file.";
constexpr std::string_view unreadable_error = "This file exists but cannot be read.";
constexpr std::string_view write_error = "Disk error writing file.";
constexpr std::string_view name_label = "File name:";
// The standard boxes hold at most this many characters.
constexpr std::size_t box_text_limit = 76;
// Asked when a file is loaded that an interrupted save may have left half written.
std::string restore_question(const std::string& name);
// Said once for each file under a copy's name that is not a copy this user's save made of the
// file loaded (another user's, a link, an earlier version's copy without a header).
std::string ignored_copy_notice(const std::string& copy);
}  // namespace file_text

// What ask_file_name hands back: the text typed (up to 63 characters, terminated) and the key
// word of the key that ended the entry.
struct NameEntry {
    std::array<char, file_name_bytes> text{};
    std::uint16_t key_word = 0;

    bool ended_with_esc() const;
    bool empty() const { return text[0] == '\0'; }
    std::string name() const { return text.data(); }
};

enum class LoadResult : std::uint16_t {
    loaded = 0,
    // Declined, or the file could be neither opened nor created: the buffer is as it was.
    not_loaded = 1,
    // A read failed or fell short: the bytes read before it have replaced the buffer's.
    read_failed = 2,
};

enum class SaveResult : std::uint16_t { saved = 0, failed = 1 };

class FileTransfer {
  public:
    // `key` is the record the yes/no questions read their answer into.
    FileTransfer(pcsim::Machine& machine, textwin::TextWindows& windows, const EditorState& state,
                 pcsim::KBDKEYINFO& key)
        : machine_(machine), windows_(windows), state_(state), key_(key) {}

    // Asks for a file name in a window framed on rows 10 to 12, the title on its top line at
    // `title_column`; nothing of the state changes.
    NameEntry ask_file_name(std::string_view title, std::uint16_t title_column);

    // Reads the named file into the buffer from `offset` on, at most to the buffer's end (after
    // asking when the file is longer); offers to create a file that does not exist. `length`
    // receives the count to read just before the reading starts, and is left alone otherwise.
    LoadResult load_file(const std::string& name, std::int32_t offset, std::int32_t& length);
    // Whether the last load_file read only the first part of its file (the too-large question
    // answered Y or y).
    bool loaded_first_part_only() const { return first_part_only_; }

    // Writes the buffer's bytes from `begin` up to `end` to the named file. An existing ordinary
    // file is replaced only once every byte is on the disk, so a failed write leaves it whole;
    // any other name is created or truncated and written in place.
    SaveResult save_region(const std::string& name, std::int32_t begin, std::int32_t end);

  private:
    bool read_pieces(std::uint16_t handle, std::int32_t offset, std::int32_t count);
    bool write_pieces(std::uint16_t handle, std::int32_t begin, std::int32_t end);
    SaveResult replace_file(const pcsim::Replacement& replacement, std::int32_t begin,
                            std::int32_t end);
    SaveResult write_in_place(const std::string& name, std::int32_t begin, std::int32_t end);
    pcsim::FarPtr address_of(std::int32_t offset) const;
    // What a save of the buffer's bytes from `begin` up to `end` writes.
    pcsim::SavedContents contents_of(std::int32_t begin, std::int32_t end) const;

    pcsim::Machine& machine_;
    textwin::TextWindows& windows_;
    const EditorState& state_;
    pcsim::KBDKEYINFO& key_;
    bool first_part_only_ = false;
    std::set<std::string> ignored_copies_noted_;
};

}  // namespace editor
