#pragma once
// The main window: hosts the four working tabs and sets the dark look every tab inherits.

#include <QMainWindow>
#include <QRect>
#include <QSize>
#include <memory>

class AnalysisTab;
class FreeCustomerAPI;
class QPushButton;
class ReceptionForm;
class QTabWidget;
class RobotGuard;
class SendQueue;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(int user_id, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The logged-in user's id, as the log-in handed it over.
    const int user_id;

    QTabWidget* tab_widget() const { return tabs; }
    // The one guard of the window's robot runs; every view that starts a robot gets it.
    RobotGuard* robot_guard() const { return guard; }
    // The parts-history tab (index 2).
    AnalysisTab* analysis_tab() const { return analysis; }
    // Receptions saved locally while the backend did not answer, and their badge beside the
    // tabs (hidden while the queue is empty; a click opens the queue's list).
    SendQueue* send_queue() const { return queue; }
    QPushButton* queue_badge() const { return badge; }

public slots:
    void open_send_queue();
    // Ctrl+N: the new-reception form comes to the front (wherever the clerk moved its tab),
    // with the focus in its first field; what it holds stays.
    void open_new_reception();

    // Sizes and places the window on the primary screen's available area.
    void setup_responsive_window();
    // The same rule for a given available area size (70% × 80%, at least 800 × 600, centred
    // by the computed size).
    void setup_responsive_window(const QSize& available);
    static QRect responsive_geometry(const QSize& available);

    // The titles of the four tabs, by their place (0 .. 3).
    static QString tab_title(int index);

public slots:
    // Calls refresh() on the widget now at `index` when that widget offers one (a slot or a
    // Q_INVOKABLE named refresh with no arguments). Goes by widget, so it holds after the
    // user moved tabs.
    void on_tab_changed(int index);

protected:
    // While a robot runs, asks before closing; a Yes stops the robots and waits for them.
    void closeEvent(QCloseEvent* event) override;

private:
    ReceptionForm* new_reception_form() const;
    // Adds the working tabs in their places (see main_window.cpp).
    void build_tabs();
    // Builds the parts-history tab under the window's robot guard.
    AnalysisTab* setup_analysis_tab();

    QTabWidget* tabs = nullptr;
    RobotGuard* guard = nullptr;
    SendQueue* queue = nullptr;
    QPushButton* badge = nullptr;
    // The window's one free-customer client, shared by the free-customers tab and its dialogs.
    std::unique_ptr<FreeCustomerAPI> free_customer_api;
    // The parts-history tab (its widgets and slots live in ui/analysis_tab).
    AnalysisTab* analysis = nullptr;
};
