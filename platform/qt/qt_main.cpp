#include "platform/qt/qt_platform.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/qt/qt_backend.h"

namespace talvo {

namespace {

QtMessageHandler previous_handler = nullptr;

// While the application starts, a platform that cannot start (no display, a display that does
// not answer) is a fatal Qt message, after which Qt would abort: say what to do instead and end
// with the exit code of a wrong invocation.
void startup_message_handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (previous_handler != nullptr) {
        previous_handler(type, context, text);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
    }
    if (type == QtFatalMsg) {
        std::fputs("talvo: cannot open a window: no usable display. Run with --headless to go without one.\n", stderr);
        std::fflush(nullptr);
        std::_Exit(EXIT_NO_DISPLAY);
    }
}

}  // namespace

int qt_main(int argc, char** argv, std::function<int()> emulation)
{
    previous_handler = qInstallMessageHandler(startup_message_handler);
    // QApplication keeps a reference to the count for its whole life.
    static int application_argc = argc;
    QApplication application(application_argc, argv);
    qInstallMessageHandler(previous_handler);
    // The emulator window ignores closing; the process ends when the emulation returns.
    application.setQuitOnLastWindowClosed(false);
    qt_backend_start();
    install_platform(qt_backend());

    std::thread emulation_thread([emulation = std::move(emulation)] { platform->exit_process(emulation()); });
    emulation_thread.detach();

    // Only a session manager ends the event loop on its own; the emulation thread goes with the
    // process.
    const int code = application.exec();
    platform->exit_process(code);
    return code;  // not reached; the compiler cannot know, as it ignores [[noreturn]] on a function pointer
}

}  // namespace talvo
