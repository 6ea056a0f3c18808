// The `talvo` executable: reads the command line, picks the platform backend and runs the
// start-up sequence. Everything else lives in the core.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/headless/headless_platform.h"
#include "platform/platform.h"
#include "shell/command_line.h"
#include "shell/memory_dump.h"
#include "shell/run_flags.h"
#include "shell/startup.h"

#ifdef TALVO_WITH_QT
#include <QImage>
#include <QString>

#include "platform/qt/qt_platform.h"
#endif

namespace {

int usage_error(const std::string& reason)
{
    std::fprintf(stderr, "talvo: %s\n%s\n", reason.c_str(), usage_line());
    return 2;
}

#ifdef TALVO_WITH_QT
std::string screenshot_path;

// The emulator window as last presented, written as PNG when the run ends.
void write_screenshot()
{
    const WindowImage image = platform->capture_window();
    bool written = false;
    if (image.width > 0 && image.height > 0 &&
        image.pixels.size() >= static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
        QImage picture(image.width, image.height, QImage::Format_RGB32);
        for (int y = 0; y < image.height; y++) {
            auto* row = reinterpret_cast<uint32_t*>(picture.scanLine(y));
            for (int x = 0; x < image.width; x++) {
                row[x] = 0xFF000000u | image.pixels[static_cast<size_t>(y) * image.width + x];
            }
        }
        written = picture.save(QString::fromStdString(screenshot_path), "PNG");
    }
    if (!written) {
        std::fprintf(stderr, "talvo: could not write the screenshot %s\n", screenshot_path.c_str());
    }
}
#endif

// Output files are opened before the run, so that a path that cannot be written is a usage
// error now rather than a lost result later.
bool prepare_outputs(const CommandLine& options, std::string* error)
{
    if (!options.screenshot.empty()) {
        std::FILE* file = std::fopen(options.screenshot.c_str(), "wb");
        if (file == nullptr) {
            *error = "cannot open the screenshot file " + options.screenshot + " for writing";
            return false;
        }
        std::fclose(file);
    }
    return prepare_dumps(options.dumps, error);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    CommandLine options;
    std::string error;
    if (!parse_command_line(args, &options, &error)) {
        return usage_error(error);
    }
    if (options.help) {
        std::fputs(help_text(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s\n", version_text());
        return 0;
    }
#ifndef TALVO_WITH_QT
    if (!options.headless) {
        return usage_error("this build has no desktop front end; only --headless runs are possible");
    }
    if (!options.screenshot.empty()) {
        return usage_error("this build cannot write screenshots (it was built without Qt)");
    }
#endif
    if (!prepare_outputs(options, &error)) {
        return usage_error(error);
    }

#ifdef TALVO_WITH_QT
    if (!options.screenshot.empty()) {
        screenshot_path = options.screenshot;
        add_exit_hook(write_screenshot);
    }
    if (!options.headless) {
        return qt_main(argc, argv, [options] {
            run_emulation(options);
            return 0;
        });
    }
#endif
    install_platform(headless_platform());
    run_emulation(options);
}
