#pragma once
// The list of stored receptions, 50 to a page, with a search box that asks the backend for the
// matching receptions of all pages (and narrows the page on screen) and three buttons in every row: register
// the reception on the manufacturer's portal (the robot, on a worker thread), edit it in a dialog, delete it.
// A button under the table opens the statements of the selected reception.

#include <QPointer>
#include <QRect>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/json.h"
#include "services/portal/reception_batch.h"
#include "services/portal/reception_submission.h"
#include "ui/robot/robot_guard.h"
#include "ui/robot/robot_worker.h"

class OfflineBanner;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QThread;
class ReceptionTableModel;
class ReceptionProxyModel;

// The list's look: its table, header, search box, page badge and scroll bars. The batch's end
// dialog wears the same table.
extern const char* const RECEPTION_LIST_STYLE;

// Paints the register, edit and delete buttons of a row into the action column and turns a
// mouse release on one of them into that button's callback.
class ActionButtonDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using Callback = std::function<void(const QModelIndex&)>;
    explicit ActionButtonDelegate(QObject* parent = nullptr);

    static constexpr int GAP = 6;
    enum Button { Register = 0, Edit = 1, Delete = 2 };

    // Each takes the proxy index of the clicked cell; each may be absent.
    Callback on_register;
    Callback on_edit;
    Callback on_delete;
    // What the portal knows of a row's reception, as far as the backend tells: its register
    // button reads accordingly.
    enum class PortalState { Unknown, Registered, Failed };
    // The row's portal state. Absent: every row is Unknown.
    std::function<PortalState(const QModelIndex&)> portal_state;

    // The three buttons in a cell: register, edit, delete from left to right on screen.
    static std::array<QRect, 3> _calculate_button_rects(const QStyleOptionViewItem& option);
    static std::array<QRect, 3> _calculate_button_rects(const QRect& cell);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The label of a row's register button.
    static QString register_label(PortalState state);
};

// One portal registration of a reception, run on its own thread.
class RegisterToSiteWorker : public RobotWorker {
    Q_OBJECT
public:
    // The submission the worker runs: (reception id, stop) -> (status word, screenshot path).
    using Submit = std::function<portal::SubmitResult(const Json&, portal::RobotStop*)>;

    RegisterToSiteWorker(const Json& reception_id, Submit submit, std::shared_ptr<portal::RobotStop> stop);

    const Json reception_id;

signals:
    // The robot returned: its status word and the screenshot it reports (empty when none).
    void finished(const QString& status, const QString& screenshot);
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

    BatchRegisterWorker(std::vector<Json> reception_ids, SubmitBatch submit, std::shared_ptr<portal::RobotStop> stop,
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

class ReceptionList : public QWidget {
    Q_OBJECT
public:
    // `guard` is the main window's robot guard (none in tests that need none).
    explicit ReceptionList(RobotGuard* guard = nullptr, QWidget* parent = nullptr);
    ~ReceptionList() override;

    static constexpr int ACTION_COLUMN = 5;

    ReceptionTableModel* model = nullptr;
    ReceptionProxyModel* proxy = nullptr;
    int page_size = 50;
    int current_offset = 0;
    QPointer<QThread> register_thread;
    QPointer<RegisterToSiteWorker> register_worker;

    QLineEdit* search = nullptr;
    // Above the table while the last load failed.
    OfflineBanner* banner = nullptr;
    QTableView* table = nullptr;
    ActionButtonDelegate* btn_delegate = nullptr;
    QPushButton* btn_prev = nullptr;
    QPushButton* btn_next = nullptr;
    QLabel* lbl_page = nullptr;
    QPushButton* btn_refresh = nullptr;
    QPushButton* btn_statements = nullptr;
    QPushButton* btn_batch = nullptr;
    // Under the table while a batch runs: the car being registered and the stop button.
    QFrame* batch_bar = nullptr;
    QLabel* lbl_batch_progress = nullptr;
    QPushButton* btn_batch_stop = nullptr;

    QPointer<QThread> batch_thread;
    QPointer<BatchRegisterWorker> batch_worker;

    // The submission a registration runs; the portal robot unless a caller sets another.
    RegisterToSiteWorker::Submit submit;
    // The batch the batch button runs; the portal robot unless a caller sets another.
    BatchRegisterWorker::SubmitBatch submit_batch;

    bool busy() const { return busy_; }

    std::optional<Json> get_reception_from_proxy_index(const QModelIndex& index) const;
    std::optional<Json> get_selected_reception() const;
    // A record as it is; a (success, payload) or (success, message, payload) group gives the
    // payload when success is true and it is a record; anything else none.
    static std::optional<Json> normalize_reception_response(const Json& response);
    static std::optional<Json> normalize_reception_response(const std::optional<Json>& response);

    // What the record says of the portal ("portal_status" "success" or "failed"); a backend
    // that sends no such key: Unknown.
    static ActionButtonDelegate::PortalState portal_state_of(const Json& record);
    // The progress line of a batch: "۳ از ۱۲ — VIN".
    static QString batch_progress_text(int number, int total, const QString& vin);

public slots:
    void refresh(bool reset = false);
    void update_pagination_buttons();
    void next_page();
    void prev_page();
    void on_search_changed(const QString& text);
    void on_register_clicked(const QModelIndex& index);
    void on_edit_clicked(const QModelIndex& index);
    void on_delete_clicked(const QModelIndex& index);
    void start_register_thread(const Json& reception_id);
    void on_register_finished(const QString& status, const QString& screenshot);
    void on_register_failed(const QString& message);
    void cleanup_register_thread();
    void set_busy_state(bool busy);
    void open_statements();
    // The batch button: asks the backend for the pending receptions, says how many, asks, runs.
    void register_pending_on_site();
    void start_batch_thread(const std::vector<Json>& reception_ids);
    void on_batch_car_starting(int number, int total, const QString& vin);
    void on_batch_car_finished(const portal::BatchItemResult& result);
    void on_batch_finished(const QList<portal::BatchItemResult>& results);
    void on_batch_failed(const QString& message);
    void stop_batch_after_current();
    void cleanup_batch_thread();

private:
    void build_ui();
    // The row's record and id for a row button, or a warning and none.
    std::optional<std::pair<Json, Json>> row_for_action(const QModelIndex& index);
    // Loads the page at current_offset; false (after the error box) when the load raised.
    bool load_page();

    // True when the running registration was stopped because the application is closing.
    bool stopped_by_close() const;
    bool batch_stopped_by_close() const;
    void end_batch_display();
    // The end of a batch: every car's outcome in a dialog, then the page reloaded.
    void show_batch_results(const QList<portal::BatchItemResult>& results);

    RobotGuard* guard_ = nullptr;
    bool busy_ = false;
    std::shared_ptr<portal::RobotStop> register_stop_;
    std::shared_ptr<portal::RobotStop> batch_stop_;
    std::shared_ptr<std::atomic<bool>> batch_stop_after_;
    // The cars reported so far, for the report when the batch raises an error midway.
    QList<portal::BatchItemResult> batch_results_;
};

Q_DECLARE_METATYPE(portal::BatchItemResult)
