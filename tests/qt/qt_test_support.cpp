/*
 * Drives widgets from a test, either by letting the Qt event loop turn or by sending key events
 * straight to a widget, and prepares input files and images. The modal hook is a polling timer, so
 * it fires only while some event loop runs, such as a dialog's own or the wait beside a worker
 * thread. A hung call or failed write prints to stderr and aborts the process.
 */
#include "qt/qt_test_support.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace talvo {

void run_beside_gui(const std::function<void()>& work)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done.load(); }, 60000)) {
        std::fputs("run_beside_gui: the call never returned\n", stderr);
        // Returning is no option here: the worker still holds references to `done` and `work`, and
        // destroying a joinable std::thread terminates the process anyway.
        std::abort();
    }
    worker.join();
}

// Only the `widget_class` pointer is kept, so the string must outlive the timer; a literal does.
QPointer<QTimer> when_modal_shown(const char* widget_class, std::function<void(QWidget*)> action)
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, widget_class, action = std::move(action)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible() || !modal->inherits(widget_class)) {
            return;
        }
        // Stopped before the action, which may run a nested event loop where another timeout would
        // call it again.
        timer->stop();
        timer->deleteLater();
        action(modal);
    });
    timer->start();
    return timer;
}

void type_text(QWidget* widget, const QString& text)
{
    for (qsizetype at = 0; at < text.size();) {
        // A character beyond 16 bits is a pair of UTF-16 units, typed as one.
        const qsizetype units = text[at].isHighSurrogate() && at + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(at, units);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, character);
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, character);
        QApplication::sendEvent(widget, &release);
        at += units;
    }
}

void write_file(const QString& path, const std::string& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        std::fprintf(stderr, "write_file: cannot write %s\n", qPrintable(path));
        std::abort();
    }
}

std::string ip_bin_with_name(const std::string& name, size_t size)
{
    std::string image(size, '\0');
    // Bytes past the 16th or past the image's end are dropped: with size 0x62 only two are stored.
    for (size_t i = 0; i < name.size() && i < 16 && 0x60 + i < size; i++) {
        image[0x60 + i] = name[i];
    }
    return image;
}

}  // namespace talvo
