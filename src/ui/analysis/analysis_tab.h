#pragma once
// The parts-history tab of the main window: the clerk types a chassis number and the current
// mileage, the history analyzer reads the vehicle's history from the portal in its own
// Chrome, and the tab shows its progress, the vehicle's model and warranty start and the six
// rated service items.

#include <QPointer>
#include <QWidget>
#include <memory>

#include "ui/analysis/history_analyzer_worker.h"

class EmptyResultNote;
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
    // "موردی یافت نشد" over the table when an analysis answered with no row.
    EmptyResultNote* empty_note = nullptr;
    // The running analysis, while there is one.
    QPointer<HistoryAnalyzerWorker> analyzer_worker;

public slots:
    void start_analysis();
    void update_status(const QString& text);
    void analysis_error(const QString& message);
    void update_analysis_results(const history::PartStatusRows& results);

private:
    RobotGuard* guard_;
    // The running analysis's thread and stop (the stop outlives the worker, so that its last
    // report can still tell a stop from a failure).
    QPointer<QThread> analyzer_thread_;
    std::shared_ptr<portal::RobotStop> analyzer_stop_;
};
