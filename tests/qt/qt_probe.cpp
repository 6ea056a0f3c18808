// A small program around qt_main for the tests that need a whole process: how it ends and with
// which exit code. Only the emulation's return ends the process. A driver on the GUI thread plays
// the user: it reports each message box it sees ("box: title | text | icon") and answers it, and
// acts on the Loader dialog and the emulator window as the scenario asks.
//
//   qt_probe return N          the emulation returns N
//   qt_probe run-end IP.BIN    run-end work is added (as the entry point adds the screenshot) and
//                              the emulation is the start-up of IP.BIN; the work reports without
//                              flushing, so its line shows only if the exit flushes
//   qt_probe box               a message box, answered, then the emulation returns 0
//   qt_probe close             the window is closed; the emulation returns 0 on the key-up of X
//   qt_probe loader PATH       start-up with the Loader dialog; the driver types PATH, presses Run
//                              and, once the window shows a non-black frame, releases X in it
//   qt_probe boot IP.BIN       start-up of IP.BIN (scrambled), then as for loader
//   qt_probe boot-plain IP.BIN the same, the program not scrambled
//   qt_probe debugger IP.BIN   start-up of IP.BIN under the debugger; the driver steps with F7,
//                              runs with F5, stops the run with a key and enters the X command
//   qt_probe gdb IP.BIN        start-up of IP.BIN for a remote debugger that never comes; the
//                              driver releases X in the window while Talvo waits for it
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/qt/dialog_builder.h"
#include "platform/qt/qt_backend.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt/debugger_windows.h"
#include "resources/debugger_dialogs.h"
#include "resources/loader_dialog.h"
#include "shell/command_line.h"
#include "shell/run_end.h"
#include "shell/startup.h"

namespace talvo {

namespace {

std::string scenario;
std::string argument;

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

const char* icon_name(QMessageBox::Icon icon)
{
    switch (icon) {
    case QMessageBox::Critical:
        return "critical";
    case QMessageBox::Warning:
        return "warning";
    case QMessageBox::Information:
        return "information";
    default:
        return "other";
    }
}

bool window_shows_a_frame()
{
    const WindowImage image = platform->presentation.capture_window();
    for (uint32_t pixel : image.pixels) {
        if (pixel != 0) {
            return true;
        }
    }
    return false;
}

// A key pressed and released in `widget`, as the keyboard delivers it.
void click_key(QWidget* widget, Qt::Key key, const QString& text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

// The PC line of the Registers view as last handed over; empty before the first.
std::string shown_pc()
{
    for (const ViewLine& line : qt_debugger_view_lines(WindowId::registers)) {
        if (line.text.rfind("PC:", 0) == 0) {
            return line.text;
        }
    }
    return "";
}

// The debugger scenario, one stage per look: F7 in the Debugger window must step (the PC shown
// changes), F5 in the Data window runs, a key in the Messages window stops the run (the views
// show a new PC once more), and "x" with Enter in the command box ends the debugger.
void drive_debugger()
{
    static int stage = 0;
    static int looks = 0;
    static std::string pc;
    QDialog* debugger = qt_debugger_window(WindowId::debugger);
    if (debugger == nullptr || !debugger->isVisible() || shown_pc().empty()) {
        return;
    }
    looks++;
    if (stage == 0) {
        pc = shown_pc();
        std::printf("debugger shown; %s\n", pc.c_str());
        click_key(debugger, Qt::Key_F7);
    } else if (stage == 1 && shown_pc() != pc) {
        pc = shown_pc();
        std::printf("stepped; %s\n", pc.c_str());
        click_key(qt_debugger_window(WindowId::data), Qt::Key_F5);
        looks = 0;
    } else if (stage == 2 && (window_shows_a_frame() || looks > 3000)) {
        // The guest has drawn (or half a minute went by, which the test reports as black).
        std::printf("running; frame: %s\n", window_shows_a_frame() ? "non-black" : "black");
        click_key(qt_debugger_window(WindowId::messages), Qt::Key_A, "a");
        looks = 0;
    } else if (stage == 3 && looks > 100 && shown_pc() != pc) {
        // A second after the key: the run has stopped at its next message check.
        std::printf("run stopped; %s\n", shown_pc().c_str());
        QWidget* box = dialog_control(debugger, DEBUGGER_COMMAND_BOX);
        click_key(box, Qt::Key_X, "x");
        click_key(box, Qt::Key_Return, "\r");
    } else {
        return;
    }
    std::fflush(stdout);
    stage++;
}

void release_x(QWidget* window)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    QApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, "x");
    QApplication::sendEvent(window, &release);
}

// One look at the screen, on the GUI thread, every few milliseconds.
void drive()
{
    static bool loader_answered = false;
    static bool window_closed = false;
    static bool frame_reported = false;
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        std::printf("box: %s | %s | %s\n", qPrintable(box->windowTitle()), qPrintable(box->text()), icon_name(box->icon()));
        std::fflush(stdout);
        box->button(QMessageBox::Ok)->click();
        return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(modal); dialog != nullptr && dialog->windowTitle() == "Loader") {
        if (scenario == "loader" && !loader_answered) {
            loader_answered = true;
            say("loader shown");
            dialog_control<QLineEdit>(dialog, LOADER_IP_BIN_PATH)->setText(QString::fromStdString(argument));
            dialog_control<QPushButton>(dialog, LOADER_RUN)->click();
        }
        return;
    }
    QWidget* window = qt_emulator_window();
    if (window == nullptr) {
        return;
    }
    if (scenario == "debugger") {
        drive_debugger();
        return;
    }
    static bool x_released = false;
    if (scenario == "gdb" && !x_released) {
        x_released = true;
        release_x(window);
        return;
    }
    if (scenario == "close" && !window_closed) {
        window_closed = true;
        const bool closed = window->close();
        std::printf("close accepted: %s; window visible: %s\n", closed ? "yes" : "no", window->isVisible() ? "yes" : "no");
        std::fflush(stdout);
    }
    const bool booting = scenario == "boot" || scenario == "boot-plain" || scenario == "loader";
    if (booting && !frame_reported && window_shows_a_frame()) {
        frame_reported = true;
        const QImage shown = window->grab().toImage();
        bool painted = false;
        for (int y = 0; y < shown.height() && !painted; y++) {
            for (int x = 0; x < shown.width() && !painted; x++) {
                painted = (shown.pixel(x, y) & 0xFFFFFF) != 0;
            }
        }
        std::printf("frame: non-black; painted: %s; window %dx%d\n", painted ? "yes" : "no", window->width(),
                    window->height());
        std::fflush(stdout);
        release_x(window);
    }
}

int emulation()
{
    if (scenario == "return") {
        return std::atoi(argument.c_str());
    }
    if (scenario == "box") {
        platform->windows.create_emulator_window();
        platform->dialogs.message_box("Error", "Illegal Opcode");
        say("message box returned");
        return 0;
    }
    if (scenario == "close") {
        platform->windows.create_emulator_window();
        // Polled like the run loop's message check; the bound only keeps a broken build from
        // running forever.
        for (int i = 0; i < 12000; i++) {
            uint32_t key = 0;
            while (platform->windows.next_key_up(WindowId::emulator, &key)) {
                if (key == virtual_key::x) {
                    say("key-up of X");
                    return 0;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 99;
    }
    CommandLine options;
    if (scenario == "boot" || scenario == "boot-plain" || scenario == "run-end") {
        options.ip_bin_path = argument;
        options.plain = scenario == "boot-plain";
    }
    if (scenario == "debugger") {
        options.ip_bin_path = argument;
        options.debugger = true;
    }
    if (scenario == "gdb") {
        options.ip_bin_path = argument;
        options.gdb_port = 0;
    }
    return run_emulation(options);
}

int probe_main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: qt_probe SCENARIO [ARGUMENT]\n", stderr);
        return 2;
    }
    scenario = argv[1];
    argument = argc > 2 ? argv[2] : "";
    if (scenario == "run-end") {
        // No flush here: the line reaches the pipe only if ending the process flushes it.
        add_run_end_work([] { std::printf("run-end work ran\n"); });
    }
    return qt_main(argc, argv, [] {
        QMetaObject::invokeMethod(qApp, [] {
            auto* timer = new QTimer(qApp);
            QObject::connect(timer, &QTimer::timeout, drive);
            timer->start(10);
        });
        return emulation();
    });
}

}  // namespace

}  // namespace talvo

int main(int argc, char** argv) { return talvo::probe_main(argc, argv); }
