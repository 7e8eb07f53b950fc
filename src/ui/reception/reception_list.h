#pragma once
// The list of stored receptions, 50 to a page, with a search box that narrows the page on
// screen as the clerk types and asks the backend for the matching receptions of all pages once
// the typing pauses, and three buttons in
// every row: register the reception on the manufacturer's portal (the robot, on a worker
// thread), edit it in a dialog, delete it. A button under the table opens the statements of the
// selected reception.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <utility>

#include "core/json.h"
#include "ui/reception/action_button_delegate.h"
#include "ui/reception/reception_workers.h"
#include "ui/robot/robot_guard.h"

class EmptyResultNote;
class OfflineBanner;
class BatchController;
class CaptchaCountdown;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QMenu;
class QTableView;
class QThread;
class QTimer;
class ReceptionTableModel;
class ReceptionProxyModel;

// The list's look: its table, header, search box, page badge and scroll bars. The batch's end
// dialog wears the same table.
extern const char* const RECEPTION_LIST_STYLE;

class ReceptionList : public QWidget {
    Q_OBJECT
public:
    // `guard` is the main window's robot guard (none in tests that need none).
    explicit ReceptionList(RobotGuard* guard = nullptr, QWidget* parent = nullptr);
    ~ReceptionList() override;

    static constexpr int ACTION_COLUMN = ActionButtonDelegate::ACTION_COLUMN;

    ReceptionTableModel* model = nullptr;
    ReceptionProxyModel* proxy = nullptr;
    int page_size = 50;
    int current_offset = 0;
    QPointer<QThread> register_thread;
    QPointer<RegisterToSiteWorker> register_worker;

    QLineEdit* search = nullptr;
    // The backend is asked for a search once the clerk has paused typing for SEARCH_PAUSE_MS:
    // each change of the text starts this single-shot timer again. A backend call takes no
    // input while it waits, so a call per key press would lose the letters typed during it.
    QTimer* search_timer = nullptr;
    static constexpr int SEARCH_PAUSE_MS = 300;
    // Above the table while the last load failed.
    OfflineBanner* banner = nullptr;
    // Above the table while a registration's (or the batch's) log-in waits for the person.
    CaptchaCountdown* captcha = nullptr;
    QTableView* table = nullptr;
    // "موردی یافت نشد" over the table while a loaded page (or search) has no row.
    EmptyResultNote* empty_note = nullptr;
    ActionButtonDelegate* btn_delegate = nullptr;
    QPushButton* btn_prev = nullptr;
    QPushButton* btn_next = nullptr;
    QLabel* lbl_page = nullptr;
    QPushButton* btn_refresh = nullptr;
    QPushButton* btn_statements = nullptr;
    QPushButton* btn_batch = nullptr;
    // The batch button's run; its bar under the table while a batch runs: the car being
    // registered and the stop button.
    BatchController* batch = nullptr;
    QFrame* batch_bar = nullptr;
    QLabel* lbl_batch_progress = nullptr;
    QPushButton* btn_batch_stop = nullptr;

    // The submission a registration runs; the portal robot unless a caller sets another.
    RegisterToSiteWorker::Submit submit;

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

public slots:
    // Whether the page loaded.
    bool refresh(bool reset = false);
    void update_pagination_buttons();
    void next_page();
    void prev_page();
    void on_search_changed(const QString& text);
    void on_register_clicked(const QModelIndex& index);
    void on_edit_clicked(const QModelIndex& index);
    void on_delete_clicked(const QModelIndex& index);
    // The row's context menu action "🖨️ چاپ برگه پذیرش": the reception's sheet, read afresh.
    void on_print_clicked(const QModelIndex& index);
    void start_register_thread(const Json& reception_id);
    void on_register_finished(const QString& status, const QString& screenshot,
                              const portal::RegistrationDetail& detail = {});
    void on_register_failed(const QString& message);
    void cleanup_register_thread();
    void set_busy_state(bool busy);
    void open_statements();

public:
    // The context menu of a row (none over the action column, whose buttons take every click);
    // the caller owns it.
    QMenu* row_menu(const QModelIndex& index);

private:
    void build_ui();
    // The row's record and id for a row button, or a warning and none.
    std::optional<std::pair<Json, Json>> row_for_action(const QModelIndex& index);
    // Loads the page at current_offset; false (after the error box) when the load raised.
    bool load_page();

    // True when the running registration was stopped because the application is closing.
    bool stopped_by_close() const;

    RobotGuard* guard_ = nullptr;
    bool busy_ = false;
    std::shared_ptr<portal::RobotStop> register_stop_;
};
