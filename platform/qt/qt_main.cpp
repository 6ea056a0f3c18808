#include "platform/qt/qt_platform.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/qt/qt_backend.h"

namespace talvo {

namespace {

QtMessageHandler previous_handler = nullptr;
// What Qt says while the application starts, held back: when the window system cannot start,
// its lines about plugins (and advice to reinstall) are noise before our own word; when it
// starts, they go out as usual.
std::vector<std::pair<QtMsgType, QString>> held_messages;

void pass_on(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (previous_handler != nullptr) {
        previous_handler(type, context, text);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
    }
}

// Why no display could be used, in the user's words.
std::string missing_display_reason()
{
    const char* platform_name = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    if (platform_name != nullptr && *platform_name != '\0') {
        return std::string("the window system \"") + platform_name + "\" (QT_QPA_PLATFORM) cannot start";
    }
    if ((display == nullptr || *display == '\0') && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        return "neither DISPLAY nor WAYLAND_DISPLAY is set";
    }
    return display != nullptr && *display != '\0' ? std::string("the display ") + display + " does not answer"
                                                   : "the Wayland display does not answer";
}

// While the application starts, a platform that cannot start (no display, a display that does
// not answer) is a fatal Qt message, after which Qt would abort: say what to do instead and end
// with the exit code of a wrong invocation.
void startup_message_handler(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtFatalMsg) {
        held_messages.emplace_back(type, text);
        return;
    }
    std::fprintf(stderr, "talvo: cannot open a window: no usable display (%s). Run with --headless to go without one.\n",
                 missing_display_reason().c_str());
    std::fflush(nullptr);
    std::_Exit(EXIT_NO_DISPLAY);
}

// The messages held back, now that the application has started.
void pass_on_held_messages()
{
    const QMessageLogContext context;
    for (const auto& [type, text] : held_messages) {
        pass_on(type, context, text);
    }
    held_messages.clear();
}

}  // namespace

int qt_main(int argc, char** argv, std::function<int()> emulation)
{
    previous_handler = qInstallMessageHandler(startup_message_handler);
    // QApplication keeps a reference to the count for its whole life.
    static int application_argc = argc;
    QApplication application(application_argc, argv);
    qInstallMessageHandler(previous_handler);
    pass_on_held_messages();
    // The emulator window ignores closing; the process ends when the emulation returns.
    application.setQuitOnLastWindowClosed(false);
    qt_backend_start();
    qt_watch_end_signals();
    install_platform(qt_backend());

    std::thread emulation_thread([emulation = std::move(emulation)] { platform->exit_process(emulation()); });
    emulation_thread.detach();

    // Only a session manager ends the event loop on its own; the emulation thread goes with the
    // process.
    const int code = application.exec();
    platform->exit_process(code);
    return code;  // not reached: exit_process does not return
}

}  // namespace talvo
