#include "ui/robot/robot_worker.h"

#include <QThread>
#include <exception>
#include <utility>

#include "ui/robot/robot_guard.h"

RobotWorker::RobotWorker(std::shared_ptr<portal::RobotStop> stop) : stop_(std::move(stop)) {
    if (!stop_) stop_ = std::make_shared<portal::RobotStop>();
}

QThread* RobotWorker::start(QObject* owner, RobotGuard* guard, const QString& what,
                            const std::function<void(QThread*)>& connect_reports) {
    auto* thread = new QThread(owner);
    moveToThread(thread);
    connect(thread, &QThread::started, this, &RobotWorker::run);
    if (connect_reports) connect_reports(thread);
    // Direct: QThread::quit is thread-safe, and the thread must end even while the
    // user-interface thread is blocked waiting for it (closing the application).
    connect(this, &RobotWorker::done, thread, &QThread::quit, Qt::DirectConnection);
    connect(thread, &QThread::finished, this, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    if (guard) guard->track(thread, stop_, what);
    thread->start();
    return thread;
}

std::function<void(int)> RobotWorker::captcha_reporter() {
    return [this](int seconds_left) { emit captcha_wait(seconds_left); };
}

portal::RegistrationDetail RobotWorker::detail_for_desk(const QString& status,
                                                        portal::RegistrationDetail detail) {
    if (!status.startsWith(QStringLiteral("SUCCESS"))) detail.tracking_code.clear();
    return detail;
}

void RobotWorker::run() {
    try {
        steps();
    } catch (const std::exception& e) {
        report_error(QString::fromUtf8(e.what()));
    } catch (...) {
        report_error(QStringLiteral("unknown error"));
    }
    // Whichever way the run ended, no countdown of its log-in stays on a view.
    emit captcha_wait(-1);
    emit done();
}
