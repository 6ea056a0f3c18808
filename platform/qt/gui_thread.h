#pragma once
// Carrying work from the emulation thread over to the GUI thread, which alone may touch widgets.
#include <QApplication>
#include <QThread>

namespace talvo {

inline bool on_gui_thread() { return QThread::currentThread() == qApp->thread(); }

// Runs `work` on the GUI thread and waits for it (at once when already there).
template <typename Work>
void run_on_gui_thread(Work work)
{
    if (on_gui_thread()) {
        work();
    } else {
        QMetaObject::invokeMethod(qApp, work, Qt::BlockingQueuedConnection);
    }
}

// Queues `work` for the GUI thread without waiting.
template <typename Work>
void post_to_gui_thread(Work work)
{
    QMetaObject::invokeMethod(qApp, work, Qt::QueuedConnection);
}

}  // namespace talvo
