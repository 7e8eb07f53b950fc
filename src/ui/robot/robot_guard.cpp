#include "ui/robot/robot_guard.h"

#include <utility>

#include "ui/shell/messages.h"

RobotGuard::RobotGuard(QObject* parent) : QObject(parent) {}

void RobotGuard::track(QThread* thread, std::shared_ptr<portal::RobotStop> stop, const QString& what) {
    if (!thread) return;
    entries_.append(Entry{thread, std::move(stop), what});
    connect(thread, &QThread::finished, this, &RobotGuard::forget_finished);
}

void RobotGuard::forget_finished() {
    entries_.removeIf([](const Entry& e) { return !e.thread || e.thread->isFinished(); });
}

bool RobotGuard::busy() const {
    for (const Entry& e : entries_) {
        if (e.thread && !e.thread->isFinished()) return true;
    }
    return false;
}

QStringList RobotGuard::running() const {
    QStringList names;
    for (const Entry& e : entries_) {
        if (e.thread && !e.thread->isFinished()) names.append(e.what);
    }
    return names;
}

bool RobotGuard::confirm_close(QWidget* parent) {
    const QStringList names = running();
    if (names.isEmpty()) return true;
    const QString text = QStringLiteral("عملیات ربات در سایت هنوز در حال انجام است:\n") +
                         QStringLiteral("• ") + names.join(QStringLiteral("\n• ")) +
                         QStringLiteral(
                             "\n\nبا بستن برنامه، مرورگر ربات بسته و عملیات نیمه‌کاره رها "
                             "می‌شود.\n"
                             "آیا برنامه بسته شود؟");
    const auto answer = messages::question(parent, QStringLiteral("بستن برنامه"), text,
                                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return false;
    stop_all();
    return true;
}

bool RobotGuard::stop_and_wait(QThread* thread, portal::RobotStop* stop, QDeadlineTimer deadline) {
    if (stop) stop->request_stop();
    if (!thread) return true;
    if (thread->wait(deadline)) return true;
    // Its owner may be destroyed right after this; a QThread destroyed while running aborts
    // the process, so this one is let go and deletes itself when it ends.
    thread->setParent(nullptr);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater, Qt::UniqueConnection);
    return false;
}

bool RobotGuard::stop_all(int wait_ms) {
    // Every browser is asked to stop first, so the robots wind down side by side.
    for (const Entry& e : entries_) {
        if (e.stop) e.stop->request_stop();
    }
    // The robots end as a closed page does; the threads quit on their own once the flows have
    // returned. The waits block the user-interface thread, so nothing a worker queues for the
    // views runs in between.
    const QDeadlineTimer deadline(wait_ms);
    bool all_ended = true;
    for (const Entry& e : entries_) {
        if (!stop_and_wait(e.thread, nullptr, deadline)) all_ended = false;
    }
    forget_finished();
    return all_ended;
}
