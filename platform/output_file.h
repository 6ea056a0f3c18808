#pragma once
// A result file (a memory dump, a screenshot) that is never seen empty or cut under its name: it
// is written to a temporary file beside it, which takes the name only once it is complete. A
// target that exists and is no regular file (a device, a named pipe) is written directly, and a
// symbolic link is followed to the file it names.
#include <string>

namespace talvo {

class OutputFile {
public:
    explicit OutputFile(std::string path);
    ~OutputFile();  // removes the temporary file unless it was committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Whether a file at `path` can be written at the end of a run; the host's reason when not.
    // Leaves nothing behind.
    static bool can_write(const std::string& path, std::string* reason);

    // Creates the file to write (the temporary one, or for a device the target itself). False,
    // with the host's reason, when it cannot be made.
    bool open(std::string* reason);
    // Where to write the bytes after open.
    const std::string& write_path() const { return write_path_; }
    // Gives the finished file its name. False, with the host's reason, when it cannot.
    bool commit(std::string* reason);

private:
    std::string target_;
    std::string write_path_;
    bool temporary_ = false;
};

}  // namespace talvo
