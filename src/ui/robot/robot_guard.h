#pragma once
// The desk's robot runs: every portal flow (reception registration, free-customer
// registration, history analysis) drives its own Chrome on a worker thread. The main window
// keeps one RobotGuard that knows every run in progress, so that closing the application
// while one runs can ask the clerk, stop the robots' browsers and wait for their threads
// instead of destroying a running thread (which aborts the process) and leaving Chrome open.

#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <memory>

#include "services/portal/robot_stop.h"

class QWidget;

class RobotGuard : public QObject {
    Q_OBJECT
public:
    explicit RobotGuard(QObject* parent = nullptr);

    // How long confirm_close waits for the robots' threads, all together, after stopping them.
    static constexpr int STOP_WAIT_MS = 5000;

    // Follows a run: `what` names it for the clerk ("ثبت پذیرش در سایت" ...). The entry is
    // forgotten when the thread finishes.
    void track(QThread* thread, std::shared_ptr<portal::RobotStop> stop, const QString& what);
    // True while a tracked thread has not finished.
    bool busy() const;
    // The names of the runs in progress.
    QStringList running() const;

    // Nothing running: true. Otherwise asks (Yes/No, No the default) whether to close although
    // a robot is at work. No: false. Yes: stops every robot's browser, waits for their threads
    // (STOP_WAIT_MS at most) and returns true.
    bool confirm_close(QWidget* parent);
    // Stops every run and waits for their threads, `wait_ms` at most in all. True when every
    // thread ended; a thread still running is let go from its owner so that the owner's end does
    // not destroy a running thread.
    bool stop_all(int wait_ms = STOP_WAIT_MS);

    // One run's end for a view that is going away while its robot still works: asks the
    // robot to stop and waits for its thread until `deadline`; a thread still running then is
    // let go from its owner (it deletes itself when it ends). True when the thread has ended.
    static bool stop_and_wait(QThread* thread, portal::RobotStop* stop, QDeadlineTimer deadline);

private:
    struct Entry {
        QPointer<QThread> thread;
        std::shared_ptr<portal::RobotStop> stop;
        QString what;
    };
    QList<Entry> entries_;
    void forget_finished();
};
