// Checking the files of a run before anything opens them.
#include "host/settings/setting_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>

#include "host/settings/quoted_value.h"

namespace host {

namespace {

constexpr std::string_view wav_prefix = "wav:";

struct FileUse {
    std::string role;
    std::string path;
    bool written;
    // The variable named in a message about it; empty for a program file.
    std::string variable;
};

// What makes two names the same file: device and inode for a file that is there, else the
// resolved path of the file that opening the name would create.
struct Identity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string resolved;
    // A device such as /dev/null holds nothing that writing could destroy.
    bool device_file = false;
    bool operator==(const Identity&) const = default;
};

Identity identity_of(const std::string& path) {
    Identity identity;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        identity.exists = true;
        identity.device = info.st_dev;
        identity.inode = info.st_ino;
        identity.device_file = S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode);
        return identity;
    }
    std::error_code failed;
    const auto absolute = std::filesystem::absolute(path, failed);
    const auto resolved = std::filesystem::weakly_canonical(absolute, failed);
    identity.resolved = failed ? absolute.lexically_normal().string() : resolved.string();
    return identity;
}

std::vector<FileUse> uses_of(const Settings& settings, const ProgramFiles& program_files,
                             const DigitizerFileOf& audio_file_of) {
    std::vector<FileUse> uses;
    if (settings.speaker.starts_with(wav_prefix)) {
        uses.push_back({"the speaker's WAV file", settings.speaker.substr(wav_prefix.size()), true,
                        "PCSIM_SPEAKER"});
    }
    for (std::size_t port = 0; port < settings.com_ports.size(); ++port) {
        const std::string path = audio_file_of(settings.com_ports[port]);
        if (path.empty()) continue;
        const std::string variable = "PCSIM_COM" + std::to_string(port + 1);
        uses.push_back({"the sound file of " + variable, path, false, variable});
    }
    for (const ProgramFile& file : program_files) {
        uses.push_back({file.role, file.path, file.written, ""});
    }
    return uses;
}

// A named pipe or a socket has no length to read a sound file from or rewrite a WAV header
// in, and opening it waits for the other end. Only stat is used here, which never waits.
bool is_a_pipe(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

std::string prefixed(const FileUse& use, const std::string& message) {
    return use.variable.empty() ? message : use.variable + ": " + message;
}

}  // namespace

std::string whole_wav_path(std::string_view setting) {
    return setting.starts_with(wav_prefix) ? std::string(setting.substr(wav_prefix.size())) : "";
}

base::Expected<void> check_setting_files(const Settings& settings,
                                         const ProgramFiles& program_files,
                                         const DigitizerFileOf& audio_file_of) {
    const std::vector<FileUse> uses = uses_of(settings, program_files, audio_file_of);
    for (const FileUse& use : uses) {
        if (use.variable.empty() || use.path.empty() || !is_a_pipe(use.path)) continue;
        return base::failure(prefixed(
            use, quote_value(use.path) + " is a named pipe or a socket, which cannot serve as " +
                     use.role + "; name a regular file"));
    }
    std::vector<Identity> identities;
    for (const FileUse& use : uses) identities.push_back(identity_of(use.path));
    for (std::size_t i = 0; i < uses.size(); ++i) {
        for (std::size_t j = i + 1; j < uses.size(); ++j) {
            if (!uses[i].written && !uses[j].written) continue;
            if (uses[i].path.empty() || uses[j].path.empty()) continue;
            if (identities[i].device_file || !(identities[i] == identities[j])) continue;
            const FileUse& written = uses[i].written ? uses[i] : uses[j];
            const FileUse& other = uses[i].written ? uses[j] : uses[i];
            return base::failure(prefixed(
                written, written.role + " " + quote_value(written.path) + " is the same file as " +
                             other.role + " " + quote_value(other.path) +
                             " and would overwrite it; name another file"));
        }
    }
    return {};
}

}  // namespace host
