#include "platform/qt/qt_platform.h"

#include <QApplication>

#include <thread>

#include "platform/qt/qt_backend.h"
#include "shell/run_flags.h"

int qt_main(int argc, char** argv, std::function<int()> emulation)
{
    // QApplication keeps a reference to the count for its whole life.
    static int application_argc = argc;
    QApplication application(application_argc, argv);
    // The emulator window ignores closing; the process ends only through end_process.
    application.setQuitOnLastWindowClosed(false);
    qt_backend_start();
    install_platform(qt_backend());

    std::thread emulation_thread([emulation = std::move(emulation)] { end_process(emulation()); });
    emulation_thread.detach();

    // Only a session manager ends the event loop on its own; the emulation thread goes with the
    // process.
    end_process(application.exec());
}
