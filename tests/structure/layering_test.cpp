// The layers of the house: each folder includes only the folders its row allows, and only the
// entry point (with the platform's exit routines it calls) ends the process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace talvo {

namespace {

namespace fs = std::filesystem;

// Which project folders each folder may include (its own always). A folder missing here is not
// part of the layered code.
const std::map<std::string, std::set<std::string>> allowed_includes = {
    {"base", {}},
    {"memory", {"base"}},
    {"bootfile", {"base"}},
    {"platform", {"base"}},
    {"cpu", {"memory", "platform", "base"}},
    {"video", {"memory", "platform", "base"}},
    {"translator", {"cpu", "memory", "platform", "base"}},
    {"snapshot", {"cpu", "video", "memory", "base"}},
    {"hostcall", {"cpu", "memory", "platform", "base"}},
    {"debugger", {"translator", "video", "cpu", "memory", "platform", "base"}},
    {"history", {"translator", "snapshot", "cpu", "memory", "base"}},
    {"profile", {"translator", "bootfile", "cpu", "memory", "base"}},
    {"remote", {"history", "translator", "snapshot", "cpu", "memory", "platform", "base"}},
    // The entry point picks the backend, so shell/ reaches the backends too.
    {"shell", {"debugger", "remote", "history", "profile", "snapshot", "hostcall", "translator", "video", "cpu", "memory", "bootfile", "platform", "platform/headless",
               "platform/qt", "base"}},
    {"platform/headless", {"platform", "base"}},
    {"platform/qt", {"platform", "bootfile", "base", "resources"}},
    {"resources", {}},
    {"tools", {"bootfile", "base"}},
};

// The entry point, and the platform routines through which it ends the process.
const std::set<std::string> allowed_to_end_the_process = {
    "shell/main.cpp",
    "platform/headless/headless_platform.cpp",
    "platform/qt/qt_backend.cpp",
    "platform/qt/qt_main.cpp",
};

struct SourceFile {
    std::string path;  // relative to the source tree, with '/'
    // Equals the folder's name, or the longer nested name for a file of one of the two backends.
    std::string home;  // its row in allowed_includes
    std::vector<std::string> lines;
};

// Finds the row that governs a file. The nested backends are tried first, because cutting at the
// first slash would put them under "platform": "platform/qt/qt_main.cpp" belongs to "platform/qt",
// while "cpu/ops.h" belongs to "cpu".
std::string home_of(const std::string& path)
{
    for (const char* nested : {"platform/headless/", "platform/qt/"}) {
        if (path.rfind(nested, 0) == 0) {
            return std::string(nested).substr(0, std::string(nested).size() - 1);
        }
    }
    return path.substr(0, path.find('/'));
}

// Reads every header, source and .inc file below the folders of the table, line by line, for both
// layer tests to search.
std::vector<SourceFile> layered_sources()
{
    const fs::path root = TALVO_SOURCE_DIR;
    std::vector<SourceFile> files;
    for (const auto& [folder, unused] : allowed_includes) {
        (void)unused;
        // Nested rows are skipped because the walk through "platform" already goes down into them;
        // otherwise their files would be read twice. A folder that does not exist is passed over,
        // as the directory iterator would throw on it.
        if (folder.find('/') != std::string::npos || !fs::is_directory(root / folder)) {
            continue;
        }
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp" && extension != ".inc")) {
                continue;
            }
            SourceFile file;
            // The path is relative and uses '/' on every platform, since home_of and
            // allowed_to_end_the_process compare it as text.
            file.path = fs::relative(entry.path(), root).generic_string();
            file.home = home_of(file.path);
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);) {
                file.lines.push_back(line);
            }
            files.push_back(std::move(file));
        }
    }
    return files;
}

// The project folder an include line names, or empty for a system header or no include.
std::string included_folder(const std::string& line)
{
    // The first group is the leading folder and the second, if present, a folder below it with its
    // slash. A quoted name without a folder, such as "scratch_dir.h", does not match and counts as
    // no project folder.
    static const std::regex include(R"(^\s*#\s*include\s+"([a-z_]+)/([a-z_]+/)?)");
    std::smatch match;
    if (!std::regex_search(line, match, include)) {
        return "";
    }
    const std::string folder = match[1];
    // A nested folder counts only if it has a row of its own; otherwise the include belongs to the
    // outer folder. "platform/qt/qt_backend.h" gives "platform/qt", but "platform/platform.h" has
    // no second folder and gives "platform".
    const std::string nested = match[2].matched ? folder + "/" + match[2].str().substr(0, match[2].length() - 1) : "";
    return allowed_includes.count(nested) != 0 ? nested : folder;
}

TEST(Layers, EveryIncludeGoesDownOrSideways)
{
    const std::vector<SourceFile> files = layered_sources();
    // With no files read there would be no crossings either, and the test would pass without
    // having looked at anything.
    ASSERT_GT(files.size(), 50u) << "the source tree was not found at " << TALVO_SOURCE_DIR;
    // Crossings are gathered and compared at the end, so that one run reports them all.
    std::vector<std::string> crossings;
    for (const SourceFile& file : files) {
        // The lookup cannot fail: files are gathered only below folders that have a row, and
        // home_of returns such a folder or one of the two nested rows.
        const auto& allowed = allowed_includes.at(file.home);
        for (size_t i = 0; i < file.lines.size(); i++) {
            const std::string folder = included_folder(file.lines[i]);
            if (folder.empty() || folder == file.home) {
                continue;
            }
            // A folder that appears in no row is also reported here, so new project folders must
            // be entered in the table before layered code can include them.
            if (allowed.count(folder) == 0) {
                crossings.push_back(file.path + ":" + std::to_string(i + 1) + " includes " + folder + "/");
            }
        }
    }
    EXPECT_EQ(crossings, std::vector<std::string>{});
}

TEST(Layers, TheIncludeReaderKnowsFoldersAndNestedBackends)
{
    EXPECT_EQ(included_folder("#include \"memory/memory_map.h\""), "memory");
    EXPECT_EQ(included_folder("  #  include \"platform/qt/qt_backend.h\""), "platform/qt");
    EXPECT_EQ(included_folder("#include \"platform/platform.h\""), "platform");
    EXPECT_EQ(included_folder("#include <vector>"), "");
    EXPECT_EQ(home_of("platform/headless/headless_platform.cpp"), "platform/headless");
    EXPECT_EQ(home_of("cpu/ops.h"), "cpu");
}

bool ends_the_process(const std::string& line)
{
    // The word boundary and the required parenthesis keep out longer names: "exited(" and
    // "exit_code" do not match, nor does "at_exit(", as an underscore counts as part of a word.
    // The second alternative finds exit_process, which the first would miss.
    static const std::regex call(R"(\b(std::)?(exit|_Exit|_exit|quick_exit)\s*\(|exit_process\s*\()");
    // Only the text before the first "//" is searched, so a comment may mention an exit call.
    const size_t comment = line.find("//");
    return std::regex_search(comment == std::string::npos ? line : line.substr(0, comment), call);
}

TEST(Layers, OnlyTheEntryPointEndsTheProcess)
{
    std::vector<std::string> found;
    for (const SourceFile& file : layered_sources()) {
        // Permission is given to single files by their full path, so another file in the same
        // folder is still searched.
        if (allowed_to_end_the_process.count(file.path) != 0) {
            continue;
        }
        for (size_t i = 0; i < file.lines.size(); i++) {
            if (ends_the_process(file.lines[i])) {
                found.push_back(file.path + ":" + std::to_string(i + 1) + ": " + file.lines[i]);
            }
        }
    }
    EXPECT_EQ(found, std::vector<std::string>{});
}

TEST(Layers, TheExitFinderSeesEveryWayOut)
{
    for (const char* line : {"std::exit(1);", "exit(0);", "std::_Exit(2);", "_exit(127);", "quick_exit(0);",
                             "    platform->exit_process(code);"}) {
        EXPECT_TRUE(ends_the_process(line)) << line;
    }
    // These come close to the pattern without being calls that end the process: one stands in a
    // comment, and the other two only begin with the same letters.
    for (const char* line : {"// std::exit(1) is not ours", "bool exited(int x);", "const int exit_code = 0;"}) {
        EXPECT_FALSE(ends_the_process(line)) << line;
    }
}

}  // namespace

}  // namespace talvo
