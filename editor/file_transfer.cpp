// The file-name entry, loading and saving.
#include "editor/file_transfer.h"

#include <algorithm>
#include <optional>
#include <span>

#include "editor/aligned_pieces.h"
#include "editor/key_dispatch.h"
#include "pcsim/content_checksum.h"
#include "pcsim/memory.h"

namespace editor {

namespace {
// The name window: a double frame in black on light grey across the screen's middle.
constexpr std::uint16_t name_window_top = 10;
constexpr std::uint16_t name_window_left = 1;
constexpr std::uint16_t name_window_height = 3;
constexpr std::uint16_t name_window_width = 78;
constexpr std::uint8_t name_window_attr = 0x70;
constexpr std::uint16_t double_line = 2;
constexpr textwin::Field name_label_field{0, 1, 10};
constexpr textwin::Field name_field{0, 12, file_name_bytes - 1};
constexpr std::uint16_t start_blank = 0;
}  // namespace

namespace {
// `before`, the name and `after` in one box: the name as typed when it fits, else the file's own
// name, cut when even that is long.
std::string sentence_with_name(std::string_view before, const std::string& name,
                               std::string_view after) {
    const std::size_t room = file_text::box_text_limit - before.size() - after.size();
    std::string shown = name.size() <= room ? name : name.substr(name.rfind('/') + 1);
    if (shown.size() > room) shown = shown.substr(0, room - 3) + "...";
    return std::string(before) + shown + std::string(after);
}
}  // namespace

std::string file_text::restore_question(const std::string& name) {
    return sentence_with_name("A copy from an interrupted save of ", name,
                              " exists. Restore it? (y/n)");
}

std::string file_text::ignored_copy_notice(const std::string& copy) {
    return sentence_with_name(
        "Not a save copy of this file, left alone: ", copy.substr(copy.rfind('/') + 1), "");
}

bool NameEntry::ended_with_esc() const {
    return (key_word & 0xFFu) == key_code::esc;
}

NameEntry FileTransfer::ask_file_name(std::string_view title, std::uint16_t title_column) {
    windows_.push_window(name_window_top, name_window_left, name_window_height, name_window_width);
    windows_.set_attr(name_window_attr);
    windows_.draw_frame(name_window_attr, double_line);
    windows_.clear_viewport();
    windows_.grow_viewport();
    windows_.put_field({0, title_column, static_cast<std::uint16_t>(title.size())}, title);
    windows_.shrink_viewport();
    windows_.put_field(name_label_field, file_text::name_label);
    NameEntry entry;
    entry.key_word = windows_.edit_field(name_field, entry.text, start_blank);
    windows_.pop_window();
    return entry;
}

pcsim::FarPtr FileTransfer::address_of(std::int32_t offset) const {
    return pcsim::region_address(state_.buffer, static_cast<std::uint32_t>(offset));
}

bool FileTransfer::read_pieces(std::uint16_t handle, std::int32_t offset, std::int32_t count) {
    return for_each_piece(offset, count, [&](Piece piece) {
        const auto asked = static_cast<std::uint16_t>(piece.count);
        const pcsim::DosResult got = machine_.dos().read(handle, address_of(piece.start), asked);
        return got.ok() && got.value == asked;
    });
}

pcsim::SavedContents FileTransfer::contents_of(std::int32_t begin, std::int32_t end) const {
    pcsim::ContentChecksum checksum;
    std::array<std::uint8_t, piece_bytes> bytes{};
    for_each_piece(begin, end - begin, [&](Piece piece) {
        const std::span<std::uint8_t> part(bytes.data(), static_cast<std::size_t>(piece.count));
        machine_.memory().copy_out(address_of(piece.start).linear(), part);
        checksum.add(part);
        return true;
    });
    return {static_cast<std::uint32_t>(std::max(end - begin, 0)), checksum.value()};
}

bool FileTransfer::write_pieces(std::uint16_t handle, std::int32_t begin, std::int32_t end) {
    return for_each_piece(begin, end - begin, [&](Piece piece) {
        const auto given = static_cast<std::uint16_t>(piece.count);
        const pcsim::DosResult put = machine_.dos().write(handle, address_of(piece.start), given);
        return put.ok() && put.value == given;
    });
}

LoadResult FileTransfer::load_file(const std::string& name, std::int32_t offset,
                                   std::int32_t& length) {
    pcsim::Dos& dos = machine_.dos();
    first_part_only_ = false;
    // A save in place that was cut short may have left the file half written, and its old
    // bytes in a copy: offered back, never put back unasked.
    const pcsim::SaveCopyReview copies = dos.save_copies().review(name);
    for (const std::string& ignored : copies.ignored) {
        if (ignored_copies_noted_.insert(ignored).second)
            windows_.message_box(file_text::ignored_copy_notice(ignored));
    }
    if (copies.offered) {
        if (windows_.ask_yes_no(file_text::restore_question(name), key_) &&
            !dos.save_copies().restore(*copies.offered, name)) {
            windows_.message_box(file_text::write_error);
            return LoadResult::not_loaded;
        }
    }
    // A file that may be read but not written opens for reading; one that exists but cannot
    // be read at all is said to be so, not offered to be created.
    pcsim::DosResult opened = dos.open(name, pcsim::OpenAccess::read_write);
    if (opened.error == pcsim::DosError::access_denied) {
        windows_.message_box(file_text::unreadable_error);
        return LoadResult::not_loaded;
    }
    if (!opened.ok()) {
        if (!windows_.ask_yes_no(file_text::create_question, key_)) return LoadResult::not_loaded;
        opened = dos.create(name);
        if (!opened.ok()) {
            windows_.message_box(file_text::open_error);
            return LoadResult::not_loaded;
        }
    }
    const std::uint16_t handle = opened.value;
    const base::Expected<std::uint32_t> file_length = dos.length(handle);
    if (!file_length) {
        dos.close(handle);
        windows_.message_box(file_text::read_error);
        return LoadResult::not_loaded;
    }
    const std::int64_t room = std::int64_t{state_.buffer_size} - offset;
    std::int64_t count = *file_length;
    if (count > room) {
        if (!windows_.ask_yes_no(file_text::too_large_question, key_)) {
            dos.close(handle);
            return LoadResult::not_loaded;
        }
        count = room;
        first_part_only_ = true;
    }
    length = static_cast<std::int32_t>(count);
    const bool read_whole = read_pieces(handle, offset, length);
    dos.close(handle);
    if (!read_whole) {
        windows_.message_box(file_text::read_error);
        return LoadResult::read_failed;
    }
    return LoadResult::loaded;
}

SaveResult FileTransfer::save_region(const std::string& name, std::int32_t begin,
                                     std::int32_t end) {
    const pcsim::ReplacementOutcome outcome = machine_.dos().create_replacement(name);
    if (outcome.replacement) return replace_file(*outcome.replacement, begin, end);
    if (outcome.disk_full) {
        // No room even for an empty file: a write in place would truncate the old file first.
        windows_.message_box(file_text::write_error);
        return SaveResult::failed;
    }
    // A new file, a device, a file with other hard links or one in a folder where no new file
    // may be made: written where it stands.
    return write_in_place(name, begin, end);
}

SaveResult FileTransfer::replace_file(const pcsim::Replacement& replacement, std::int32_t begin,
                                      std::int32_t end) {
    pcsim::Dos& dos = machine_.dos();
    const bool on_disk =
        write_pieces(replacement.handle, begin, end) && dos.commit(replacement.handle).ok();
    const bool closed = dos.close(replacement.handle).ok();
    if (on_disk && closed && dos.rename(replacement.new_path, replacement.target_path).ok())
        return SaveResult::saved;
    dos.remove(replacement.new_path);
    windows_.message_box(file_text::write_error);
    return SaveResult::failed;
}

SaveResult FileTransfer::write_in_place(const std::string& name, std::int32_t begin,
                                        std::int32_t end) {
    pcsim::Dos& dos = machine_.dos();
    // An existing file is opened without being emptied; only a missing one is created.
    pcsim::DosResult opened = dos.open(name, pcsim::OpenAccess::write);
    const bool is_new = opened.error == pcsim::DosError::file_not_found;
    if (is_new) opened = dos.create(name);
    if (!opened.ok()) {
        windows_.message_box(file_text::open_error);
        return SaveResult::failed;
    }
    const std::uint16_t handle = opened.value;
    // Its old bytes are kept where they survive a crash before it is written over, and a file
    // that needs that copy is not touched without one.
    const pcsim::SaveCopyOutcome kept =
        is_new ? pcsim::SaveCopyOutcome{} : dos.save_copies().keep(name, contents_of(begin, end));
    if (kept.failed) {
        dos.close(handle);
        windows_.message_box(file_text::write_error);
        return SaveResult::failed;
    }
    // Cut at the new end once everything is written: until then every byte is the old or the
    // new one.
    const bool written = write_pieces(handle, begin, end) &&
                         (!kept.copy || (dos.truncate(handle).ok() && dos.commit(handle).ok()));
    // A close can be the first to report that written bytes did not reach the disk.
    const bool closed = dos.close(handle).ok();
    if (!written || !closed) {
        // The old bytes go back; if even that fails, the copy stays to be offered at the next
        // load of the file.
        if (kept.copy) dos.save_copies().restore(*kept.copy, name);
        windows_.message_box(file_text::write_error);
        return SaveResult::failed;
    }
    if (kept.copy) dos.remove(kept.copy->path);
    return SaveResult::saved;
}

}  // namespace editor
