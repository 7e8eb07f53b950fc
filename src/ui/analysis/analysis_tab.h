#pragma once
// The parts-history tab of the main window: the clerk types a chassis number and the current
// mileage, the history analyzer reads the vehicle's history from the portal in its own
// Chrome, and the tab shows its progress, the vehicle's model and warranty start and the six
// rated service items.

#include <QPointer>
#include <QWidget>
#include <memory>

#include "ui/analysis/history_analyzer_worker.h"

class CaptchaCountdown;
class OfflineBanner;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QThread;
class RobotGuard;

class AnalysisTab : public QWidget {
    Q_OBJECT
public:
    // `guard` (may be null) is told of every run, so that closing the desk can stop it.
    explicit AnalysisTab(RobotGuard* guard, QWidget* parent = nullptr);
    ~AnalysisTab() override;

    QLineEdit* txt_chassis = nullptr;
    QLineEdit* txt_km = nullptr;
    QPushButton* btn_analyze = nullptr;
    QLabel* lbl_car_model_display = nullptr;
    QLabel* lbl_warranty_display = nullptr;
    QLabel* lbl_status = nullptr;
    QTableWidget* table_results = nullptr;
    // While the last backend call of an analysis (the robot account) found the backend out of
    // reach, until a call succeeds; its retry asks the backend again.
    OfflineBanner* banner = nullptr;
    // While an analysis's log-in waits for the person at the captcha.
    CaptchaCountdown* captcha = nullptr;
    // The running analysis, while there is one.
    QPointer<HistoryAnalyzerWorker> analyzer_worker;

public slots:
    void start_analysis();
    void update_status(const QString& text);
    void analysis_error(const QString& message);
    void update_analysis_results(const history::PartStatusRows& results);
    // The tab shown again: while the banner is up, the backend is asked again.
    void refresh();
    // The banner's retry: asks the backend for the robot account (blocking, like every backend
    // call of the desk) and keeps the banner only when it is still out of reach.
    void retry_backend();

private:
    RobotGuard* guard_;
    // The running analysis's thread and stop (the stop outlives the worker, so that its last
    // report can still tell a stop from a failure).
    QPointer<QThread> analyzer_thread_;
    std::shared_ptr<portal::RobotStop> analyzer_stop_;
};
