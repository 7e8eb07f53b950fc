#pragma once
// The reception list's batch registration: asks the backend for the pending receptions, says
// how many, asks the clerk, runs them one after another on the batch worker, shows the car
// being registered in the bar under the list's table with a stop-after-this-car button, and
// ends with every car's outcome in the result dialog.

#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "ui/reception/reception_workers.h"

class QFrame;
class QLabel;
class QPushButton;
class QThread;
class QWidget;
class RobotGuard;

class BatchController : public QObject {
    Q_OBJECT
public:
    // `view` is the list: the parent of the bar and of the boxes. `busy` tells whether the list
    // is locked by a run, `set_busy` locks and unlocks it around the batch, `reload` reloads its
    // page after the results. `guard` may be null.
    BatchController(QWidget* view, RobotGuard* guard, std::function<bool()> busy,
                    std::function<void(bool)> set_busy, std::function<void()> reload);

    // Under the table while a batch runs: the car being registered and the stop button.
    QFrame* bar = nullptr;
    QLabel* lbl_progress = nullptr;
    QPushButton* btn_stop = nullptr;

    // The batch the batch button runs; the portal robot unless a caller sets another.
    BatchRegisterWorker::SubmitBatch submit_batch;

    QPointer<QThread> thread;
    QPointer<BatchRegisterWorker> worker;

    // The progress line of a batch: "۳ از ۱۲ — VIN".
    static QString progress_text(int number, int total, const QString& vin);

    // A batch still running when the list goes: its browser is stopped and its thread waited
    // for until `deadline`.
    void stop_and_wait(QDeadlineTimer deadline);

signals:
    // The running batch's log-in waits for the person: the seconds left, -1 once it is over.
    void captcha_wait(int seconds_left);

public slots:
    // The batch button: asks the backend for the pending receptions, says how many, asks, runs.
    void register_pending_on_site();
    void start(const std::vector<Json>& reception_ids);
    void stop_after_current();

private:
    void on_car_starting(int number, int total, const QString& vin);
    void on_car_finished(const portal::BatchItemResult& result);
    void on_finished(const QList<portal::BatchItemResult>& results);
    void on_failed(const QString& message);
    // After a batch thread has finished: forgets it when it is still this controller's run.
    void cleanup(QThread* finished);
    // True when the running batch was stopped because the application is closing.
    bool stopped_by_close() const;
    void end_display();
    // The end of a batch: every car's outcome in a dialog, then the page reloaded.
    void show_results(const QList<portal::BatchItemResult>& results);

    QWidget* view_;
    RobotGuard* guard_;
    std::function<bool()> busy_;
    std::function<void(bool)> set_busy_;
    std::function<void()> reload_;
    std::shared_ptr<portal::RobotStop> stop_;
    std::shared_ptr<std::atomic<bool>> stop_after_;
    // The cars reported so far, for the report when the batch raises an error midway.
    QList<portal::BatchItemResult> results_;
};
