// clipconv import from any bytes as an audio file, converted whole whatever its header declares
// (rate, length, channels): it gives a clip, or it is refused with one line and leaves nothing
// behind, neither a clip nor its temporary file.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/fuzz/fuzz_support.h"
#include "tools/clipconv/import_audio.h"

namespace {

using fuzz::require;

// A folder of this process's own for the clips, made once.
const std::string& output_folder() {
    static const std::string folder = [] {
        char name[] = "/tmp/fuzz_clipconv_import.XXXXXX";
        require(::mkdtemp(name) != nullptr);
        return std::string(name);
    }();
    return folder;
}

// The names in the folder other than `keep`, removing `keep` itself.
int others_after_removing(const std::string& folder, const std::string& keep) {
    int others = 0;
    DIR* listing = ::opendir(folder.c_str());
    require(listing != nullptr);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (name != keep) ++others;
        ::unlink((folder + "/" + name).c_str());
    }
    ::closedir(listing);
    return others;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::MemoryFile audio(data, size);
    const std::string clip = output_folder() + "/clip.raw";
    clipconv::Progress no_progress(nullptr, "imported");
    const auto imported =
        clipconv::import_audio(audio.path(), clip, clipconv::ImportOptions{}, no_progress);
    struct stat clip_status {};
    const bool clip_exists = ::stat(clip.c_str(), &clip_status) == 0;
    if (imported) {
        require(clip_exists);
    } else {
        require(!clip_exists && !imported.error().empty() &&
                fuzz::shows_on_one_line(imported.error()));
    }
    require(others_after_removing(output_folder(), "clip.raw") == 0);
    return 0;
}
