#pragma once
// One history analysis on the desk: the analysis run on its own thread through the robot
// runner, so that the robot guard follows it and ends it like every other robot run.

#include <QString>
#include <memory>

#include "services/portal/history_analyzer.h"
#include "ui/robot/robot_worker.h"

// Created with its inputs and started once (RobotWorker::start); emits progress texts, then
// exactly one of finished (the six rows) and error (a text for the clerk), and ends with its
// browser closed. The worker and its thread delete themselves after the end.
class HistoryAnalyzerWorker : public RobotWorker, public history::AnalysisInputs {
    Q_OBJECT
public:
    // The chassis number and the current mileage, each as text or number. No stop given: the
    // run has its own.
    HistoryAnalyzerWorker(const Json& chassis, const Json& current_km,
                          std::shared_ptr<portal::RobotStop> stop = nullptr);
    HistoryAnalyzerWorker(const QString& chassis, const QString& current_km,
                          std::shared_ptr<portal::RobotStop> stop = nullptr);

    // Read from the portal during the run ("" until then); copied into every result row.
    QString car_model;
    QString warranty_start;

    // The rating of the records with this run's mileage, model and warranty start.
    history::PartStatusRows calculate_status(const std::vector<history::PartHistoryRecord>& records) const;

signals:
    void progress(const QString& text);
    // The run's backend call (the robot account) was made: whether the backend answered, and
    // the transport's words when it did not.
    void backend_call(bool reached, const QString& message);
    void finished(const history::PartStatusRows& rows);
    void error(const QString& text);

protected:
    void steps() override;
    void report_error(const QString& message) override;

private:
    // The run's hooks (the captcha's countdown, the backend call) become this worker's signals.
    void report_from_the_run();
};
