// The keyboards of an input folder, watched with inotify.
#include "host/shift/input_devices_shift_source.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>

#include "host/settings/quoted_value.h"

namespace host {

namespace {
constexpr std::string_view event_prefix = "event";
constexpr auto scan_interval_without_watch = std::chrono::seconds(3);

bool access_refused(int error) {
    return error == EACCES || error == EPERM;
}

// Lists the entries whose names start with the prefix. A folder that cannot be opened gives an
// empty list, because the iterator then starts at its end instead of throwing. The order is that
// of text, so event10 comes before event2.
std::vector<std::string> event_devices(const std::string& folder) {
    std::vector<std::string> paths;
    std::error_code failure;
    for (const auto& entry : std::filesystem::directory_iterator(folder, failure)) {
        if (entry.path().filename().string().starts_with(event_prefix))
            paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}
}  // namespace

base::Expected<std::unique_ptr<InputDevicesShiftSource>, InputDevicesShiftSource::NoKeyboard>
InputDevicesShiftSource::open(const std::string& folder) {
    // Watched before the first scan, so that a keyboard appearing in between is not missed.
    base::UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    // IN_ATTRIB is needed because a device may appear before its permissions let this user read
    // it; the later change then sets off another scan. If the watch cannot be added, the
    // descriptor is dropped and folder_changed() goes by time instead.
    if (watch &&
        ::inotify_add_watch(watch.get(), folder.c_str(), IN_CREATE | IN_ATTRIB | IN_MOVED_TO) < 0)
        watch.reset();
    std::unique_ptr<InputDevicesShiftSource> source(
        new InputDevicesShiftSource(folder, std::move(watch)));
    // One readable keyboard is enough: refusals matter only when none was opened, to tell missing
    // permission from a missing keyboard.
    const int refused = source->scan();
    if (!source->keyboards_.empty()) return source;
    if (refused > 0) {
        return base::Unexpected(NoKeyboard{
            "no keyboard under " + quote_value(folder) + " can be read by this user", true});
    }
    return base::Unexpected(NoKeyboard{"no keyboard found under " + quote_value(folder), false});
}

int InputDevicesShiftSource::scan() {
    last_scan_ = std::chrono::steady_clock::now();
    // Gone keyboards are dropped first; otherwise their path would still count as open, and a
    // keyboard plugged back in under the same name would be skipped.
    std::erase_if(keyboards_, [](const auto& keyboard) { return keyboard->gone(); });
    int refused = 0;
    for (const std::string& path : event_devices(folder_)) {
        const bool open_already = std::any_of(keyboards_.begin(), keyboards_.end(),
                                              [&](const auto& k) { return k->path() == path; });
        if (open_already) continue;
        // A device that fails for another reason, such as having no left Shift key, is passed over
        // without being counted.
        if (auto keyboard = EvdevKeyboard::open(path)) {
            keyboards_.push_back(std::move(*keyboard));
        } else if (access_refused(keyboard.error().open_errno)) {
            ++refused;
        }
    }
    return refused;
}

bool InputDevicesShiftSource::folder_changed() {
    if (!watch_)
        return std::chrono::steady_clock::now() - last_scan_ >= scan_interval_without_watch;
    // The events themselves do not matter, only that there were some.
    alignas(inotify_event) std::array<char, 4096> events{};
    // Reading until nothing is left makes a burst of events cause one scan; any left behind would
    // cause another at the next call. The descriptor is non-blocking, so the last read fails
    // instead of waiting.
    bool changed = false;
    while (::read(watch_.get(), events.data(), events.size()) > 0) changed = true;
    return changed;
}

bool InputDevicesShiftSource::left_shift_down() {
    if (folder_changed()) scan();
    // The call below stands to the left of ||, since the other way round a key already found down
    // would skip the remaining keyboards.
    bool down = false;
    // Every keyboard is asked, so that each one's events are taken while they are fresh.
    for (const auto& keyboard : keyboards_) down = keyboard->left_shift_down() || down;
    return down;
}

}  // namespace host
