#include "ui/analysis/history_analyzer_worker.h"

#include <utility>

HistoryAnalyzerWorker::HistoryAnalyzerWorker(const Json& chassis_, const Json& current_km_,
                                             std::shared_ptr<portal::RobotStop> stop)
    : RobotWorker(std::move(stop)), history::AnalysisInputs(chassis_, current_km_) {
    report_from_the_run();
}

HistoryAnalyzerWorker::HistoryAnalyzerWorker(const QString& chassis_, const QString& current_km_,
                                             std::shared_ptr<portal::RobotStop> stop)
    : RobotWorker(std::move(stop)), history::AnalysisInputs(chassis_, current_km_) {
    report_from_the_run();
}

void HistoryAnalyzerWorker::report_from_the_run() {
    on_captcha_wait = captcha_reporter();
    on_backend_call = [this](bool reached, const QString& message) { emit backend_call(reached, message); };
}

history::PartStatusRows HistoryAnalyzerWorker::calculate_status(
    const std::vector<history::PartHistoryRecord>& records) const {
    return history::calculate_status(records, current_km, car_model, warranty_start);
}

void HistoryAnalyzerWorker::steps() {
    const history::AnalysisOutcome outcome =
        history::analyse_history(*this, stop(), [this](const QString& text) { emit progress(text); });
    car_model = outcome.car_model;
    warranty_start = outcome.warranty_start;
    if (outcome.rows)
        emit finished(*outcome.rows);
    else
        emit error(outcome.error);
}

void HistoryAnalyzerWorker::report_error(const QString& message) {
    emit error(QStringLiteral("خطا در اجرای Thread تحلیل سوابق:\n") + message);
}
