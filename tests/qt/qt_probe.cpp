// A small program around qt_main for the tests that need a whole process: how it ends, with
// which exit code, from which thread. A driver on the GUI thread plays the user: it reports each
// message box it sees ("box: title | text | icon") and answers it, and acts on the Loader dialog
// and the emulator window as the scenario asks.
//
//   qt_probe return N          the emulation returns N
//   qt_probe end N             the emulation calls end_process(N); an exit hook reports
//   qt_probe end-during-box N  a third thread calls end_process(N) while a message box is open
//   qt_probe end-from-gui N    the GUI thread calls end_process(N) while the Loader is open
//   qt_probe box               a message box, answered, then the emulation returns 0
//   qt_probe close             the window is closed; the emulation ends on the key-up of X
//   qt_probe loader PATH       start-up with the Loader dialog; the driver types PATH, presses Run
//                              and, once the window shows a non-black frame, releases X in it
//   qt_probe boot IP.BIN       start-up of IP.BIN (scrambled), then as for loader
//   qt_probe boot-plain IP.BIN the same, the program not scrambled
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/qt/dialog_builder.h"
#include "platform/qt/qt_backend.h"
#include "platform/qt/qt_platform.h"
#include "resources/loader_dialog.h"
#include "shell/command_line.h"
#include "shell/run_flags.h"
#include "shell/startup.h"

namespace {

std::string scenario;
std::string argument;
std::atomic<bool> box_seen{false};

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
    const WindowImage image = platform->capture_window();
    for (uint32_t pixel : image.pixels) {
        if (pixel != 0) {
            return true;
        }
    }
    return false;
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
        if (!box_seen.exchange(true)) {
            std::printf("box: %s | %s | %s\n", qPrintable(box->windowTitle()), qPrintable(box->text()),
                        icon_name(box->icon()));
            std::fflush(stdout);
        }
        if (scenario != "end-during-box") {
            box_seen = false;
            box->button(QMessageBox::Ok)->click();
        }
        return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(modal); dialog != nullptr && dialog->windowTitle() == "Loader") {
        if (scenario == "end-from-gui") {
            say("loader shown; ending from the GUI thread");
            end_process(std::atoi(argument.c_str()));
        }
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
    const int code = std::atoi(argument.c_str());
    if (scenario == "return") {
        return code;
    }
    if (scenario == "end") {
        add_exit_hook([] { say("exit hook ran"); });
        platform->create_emulator_window();
        end_process(code);
    }
    if (scenario == "end-during-box") {
        std::thread([code] {
            while (!box_seen) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            end_process(code);
        }).detach();
        platform->message_box("Error", "Waiting");
        say("message box returned");  // not reached: the process has ended
        return 98;
    }
    if (scenario == "end-from-gui") {
        platform->create_emulator_window();
        platform->run_loader_dialog();
        say("loader returned");  // not reached
        return 98;
    }
    if (scenario == "box") {
        platform->create_emulator_window();
        platform->message_box("Error", "Illegal Opcode");
        say("message box returned");
        return 0;
    }
    if (scenario == "close") {
        platform->create_emulator_window();
        // Polled like the run loop's message check; the bound only keeps a broken build from
        // running forever.
        for (int i = 0; i < 12000; i++) {
            uint32_t key = 0;
            while (platform->next_key_up(&key)) {
                if (key == KEY_X) {
                    say("key-up of X");
                    end_process(0);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 99;
    }
    CommandLine options;
    if (scenario == "boot" || scenario == "boot-plain") {
        options.ip_bin_path = argument;
        options.plain = scenario == "boot-plain";
    }
    run_emulation(options);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: qt_probe SCENARIO [ARGUMENT]\n", stderr);
        return 2;
    }
    scenario = argv[1];
    argument = argc > 2 ? argv[2] : "";
    return qt_main(argc, argv, [] {
        QMetaObject::invokeMethod(qApp, [] {
            auto* timer = new QTimer(qApp);
            QObject::connect(timer, &QTimer::timeout, drive);
            timer->start(10);
        });
        return emulation();
    });
}
