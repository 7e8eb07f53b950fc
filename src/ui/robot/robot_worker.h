#pragma once
// The one runner of every robot flow on the desk (reception registration, the batch,
// free-customer registration, history analysis): the worker object lives on its own thread,
// the robot guard follows the thread, and the guard's bounded stop is how a run is ended from
// outside.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "services/portal/outcome.h"
#include "services/portal/robot_stop.h"

class QThread;
class RobotGuard;

// A robot run's worker: lives on its own thread, runs its flow's steps there and reports
// through its flow's signals. Any error raised by the steps reaches report_error as text; no
// error leaves the thread. Each flow supplies only steps() and report_error().
class RobotWorker : public QObject {
    Q_OBJECT
public:
    explicit RobotWorker(std::shared_ptr<portal::RobotStop> stop);

    // Starts this worker on a new thread owned by `owner`, tracked by `guard` when there is
    // one. `connect_reports` connects the flow's report signals before the thread starts. The
    // worker and the thread delete themselves after the thread has finished.
    QThread* start(QObject* owner, RobotGuard* guard, const QString& what,
                   const std::function<void(QThread*)>& connect_reports = {});

    portal::RobotStop* stop() const { return stop_.get(); }

public slots:
    void run();

signals:
    // After the flow's own report: ends the thread.
    void done();
    // While the run's log-in waits for the person at the captcha: the seconds left each time
    // the number changes, then -1 once the wait is over (the views' countdown); -1 again at the
    // end of every run, so that a view never ends its countdown by hand.
    void captcha_wait(int seconds_left);

protected:
    virtual void steps() = 0;
    virtual void report_error(const QString& message) = 0;
    // The flow's hook for its log-in (portal::CaptchaWait): emits captcha_wait from the run's
    // thread.
    std::function<void(int)> captcha_reporter();

    // What a registration's worker hands the desk besides its status word: the tracking code
    // of a success only (none for any other ending), the portal's text or the error, and
    // whether the ending is uncertain.
    static portal::RegistrationDetail detail_for_desk(const QString& status,
                                                      portal::RegistrationDetail detail);

private:
    std::shared_ptr<portal::RobotStop> stop_;
};

Q_DECLARE_METATYPE(portal::RegistrationDetail)
