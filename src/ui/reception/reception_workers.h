#pragma once
// The reception list's two robot runs: one reception registered on the portal, and every
// pending reception registered one after another behind one log-in.

#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "core/json.h"
#include "services/portal/reception_batch.h"
#include "services/portal/reception_submission.h"
#include "ui/robot/robot_worker.h"

// One portal registration of a reception, run on its own thread.
class RegisterToSiteWorker : public RobotWorker {
    Q_OBJECT
public:
    // What the worker hands its submission besides the id and the stop: who hears the
    // person's seconds left at the captcha, and where the ending's detail goes (its tracking
    // code for the success box).
    struct Hooks {
        portal::CaptchaWait captcha_wait;
        portal::RegistrationDetail* detail = nullptr;
    };
    // The submission the worker runs: (reception id, stop, hooks) -> (status word, screenshot
    // path).
    using Submit = std::function<portal::SubmitResult(const Json&, portal::RobotStop*, const Hooks&)>;

    RegisterToSiteWorker(const Json& reception_id, Submit submit, std::shared_ptr<portal::RobotStop> stop);

    const Json reception_id;

signals:
    // The robot returned: its status word, the screenshot it reports (empty when none) and
    // what else it learnt (detail_for_desk: the tracking code of a success, whether the
    // ending is uncertain).
    void finished(const QString& status, const QString& screenshot, const portal::RegistrationDetail& detail);
    // The robot raised an error; its text.
    void failed(const QString& message);

protected:
    void steps() override;
    void report_error(const QString& message) override { emit failed(message); }

private:
    Submit submit_;
};

// Every pending reception registered one after another in one browser, on its own thread.
class BatchRegisterWorker : public RobotWorker {
    Q_OBJECT
public:
    // The batch the worker runs: (ids, stop, stop after the current car, callbacks) -> one
    // result per id.
    using SubmitBatch = std::function<std::vector<portal::BatchItemResult>(
        const std::vector<Json>&, portal::RobotStop*, std::atomic<bool>*, const portal::BatchCallbacks&)>;

    BatchRegisterWorker(std::vector<Json> reception_ids, SubmitBatch submit,
                        std::shared_ptr<portal::RobotStop> stop,
                        std::shared_ptr<std::atomic<bool>> stop_after_current);

    const std::vector<Json> reception_ids;

signals:
    // Before each car: its place in the batch (1 for the first) and its VIN.
    void car_starting(int number, int total, const QString& vin);
    // After each car.
    void car_finished(const portal::BatchItemResult& result);
    // The batch returned: every car's result, in the batch's order.
    void finished(const QList<portal::BatchItemResult>& results);
    // The batch raised an error; its text.
    void failed(const QString& message);

protected:
    void steps() override;
    void report_error(const QString& message) override { emit failed(message); }

private:
    SubmitBatch submit_;
    std::shared_ptr<std::atomic<bool>> stop_after_current_;
};

Q_DECLARE_METATYPE(portal::BatchItemResult)
