#include "ui/reception/reception_workers.h"

#include <utility>

// ---- RegisterToSiteWorker

RegisterToSiteWorker::RegisterToSiteWorker(const Json& reception_id_, Submit submit,
                                           std::shared_ptr<portal::RobotStop> stop)
    : RobotWorker(std::move(stop)), reception_id(reception_id_), submit_(std::move(submit)) {}

void RegisterToSiteWorker::steps() {
    portal::RegistrationDetail detail;
    const portal::SubmitResult result = submit_(reception_id, stop(), {captcha_reporter(), &detail});
    emit finished(result.first, result.second.value_or(QString()), detail_for_desk(result.first, detail));
}

// ---- BatchRegisterWorker

BatchRegisterWorker::BatchRegisterWorker(std::vector<Json> reception_ids_, SubmitBatch submit,
                                         std::shared_ptr<portal::RobotStop> stop,
                                         std::shared_ptr<std::atomic<bool>> stop_after_current)
    : RobotWorker(std::move(stop)),
      reception_ids(std::move(reception_ids_)),
      submit_(std::move(submit)),
      stop_after_current_(std::move(stop_after_current)) {
    if (!stop_after_current_) stop_after_current_ = std::make_shared<std::atomic<bool>>(false);
}

void BatchRegisterWorker::steps() {
    portal::BatchCallbacks callbacks;
    // The batch counts its cars from 0; the clerk from 1.
    callbacks.starting = [this](int index, int total, const QString& vin) {
        emit car_starting(index + 1, total, vin);
    };
    callbacks.finished = [this](const portal::BatchItemResult& r) { emit car_finished(r); };
    callbacks.captcha_wait = captcha_reporter();
    const std::vector<portal::BatchItemResult> results =
        submit_(reception_ids, stop(), stop_after_current_.get(), callbacks);
    emit finished(QList<portal::BatchItemResult>(results.begin(), results.end()));
}
