#include "shell/loader.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/platform.h"
#include "shell/descrambler.h"
#include "shell/run_flags.h"

std::string ip_bin_path;
uint8_t program_scrambled = 0;

namespace {

bool is_separator(char c)
{
#ifdef _WIN32
    return c == '/' || c == '\\' || c == ':';
#else
    return c == '/';
#endif
}

// Only regular files are loaded: fopen accepts a directory on some hosts, and a device or a
// pipe has no length to check against the room in guest memory.
std::FILE* open_regular_file(const std::string& path)
{
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error)) {
        return nullptr;
    }
    return std::fopen(path.c_str(), "rb");
}

struct FileCloser {
    std::FILE* file;
    ~FileCloser()
    {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
};

}  // namespace

std::string boot_file_name(const uint8_t* header, size_t length)
{
    std::string name;
    for (uint32_t i = BOOT_NAME_OFFSET; i < BOOT_NAME_OFFSET + BOOT_NAME_SIZE && i < length; i++) {
        if (header[i] == 0) {
            break;
        }
        name.push_back(static_cast<char>(header[i]));
    }
    while (!name.empty() && name.back() == ' ') {
        name.pop_back();
    }
    return name;
}

bool boot_file_name_acceptable(const std::string& name)
{
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](char c) { return c == '/' || c == '\\' || is_separator(c); });
}

std::string program_path(const std::string& ip_bin, const std::string& name)
{
    size_t directory_end = 0;
    for (size_t i = 0; i < ip_bin.size(); i++) {
        if (is_separator(ip_bin[i])) {
            directory_end = i + 1;
        }
    }
    return ip_bin.substr(0, directory_end) + name;
}

LoadResult load_program_files(const std::string& ip_bin, bool scrambled)
{
    uint8_t* header = ram_buffer + HEADER_OFFSET;
    size_t header_length = 0;
    {
        FileCloser ip_bin_file{open_regular_file(ip_bin)};
        if (ip_bin_file.file == nullptr) {
            return LoadResult::ip_bin_unopened;
        }
        header_length = std::fread(header, 1, HEADER_SIZE, ip_bin_file.file);
    }

    const std::string name = boot_file_name(header, header_length);
    if (!boot_file_name_acceptable(name)) {
        return LoadResult::program_unopened;
    }
    FileCloser program{open_regular_file(program_path(ip_bin, name))};
    if (program.file == nullptr) {
        return LoadResult::program_unopened;
    }
    const int64_t length = file_length(program.file);
    if (length < 0) {
        return LoadResult::program_unopened;
    }
    if (length > static_cast<int64_t>(PROGRAM_ROOM)) {
        return LoadResult::program_too_large;
    }

    uint8_t* destination = ram_buffer + PROGRAM_OFFSET;
    if (scrambled) {
        load_scrambled(program.file, destination, static_cast<uint32_t>(length));
    } else {
        // A file that shrank since it was measured just loads less; one that grew loads no more.
        (void)std::fread(destination, 1, static_cast<size_t>(length), program.file);
    }
    return LoadResult::loaded;
}

const char* load_error_text(LoadResult result)
{
    switch (result) {
    case LoadResult::ip_bin_unopened:
        return "Error opening IP.BIN";
    case LoadResult::program_unopened:
        return "Error opening program file";
    case LoadResult::program_too_large:
        return "Program file too large";
    case LoadResult::loaded:
        break;
    }
    return "";
}

void load_boot_files()
{
    const LoaderChoice choice = platform->run_loader_dialog();
    if (!choice.run) {
        end_process(0);
    }
    debugger_enabled = choice.debugger ? 1 : 0;
    load_boot_files_from(choice.ip_bin_path, choice.scrambled);
}

void load_boot_files_from(const std::string& ip_bin, bool scrambled)
{
    ip_bin_path = ip_bin;
    program_scrambled = scrambled ? 1 : 0;
    const LoadResult result = load_program_files(ip_bin, scrambled);
    if (result != LoadResult::loaded) {
        platform->message_box("Error", load_error_text(result));
        end_process(0);
    }
}
