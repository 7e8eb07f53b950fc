#pragma once
// The free customers tab: the free-customer files of the backend with a live search and a
// result count, and every action on a file: edit it, review its statements, change its
// mileage quickly, delete it, and register it on the manufacturer's portal through the robot,
// which runs on a worker thread so that the desk stays usable for the minutes it can take.
// Every other backend call runs on this thread through the client the main window hands in.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "core/json.h"
#include "ui/robot/robot_guard.h"
#include "ui/robot/robot_worker.h"

class EmptyResultNote;
class OfflineBanner;
class CaptchaCountdown;
class FreeCustomerAPI;
class FreeCustomerProxyModel;
class FreeCustomerTableModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QThread;

// One portal registration of a free customer, on its own thread: `run` calls the
// free-customer submission with the id and reports its pair through `finished`, or an error
// raised inside it through `failed`. It touches nothing of the view. Its stop ends the
// robot's browser from any thread (the desk closing).
class RegisterFreeCustomerWorker : public RobotWorker {
    Q_OBJECT
public:
    explicit RegisterFreeCustomerWorker(const Json& free_customer_id,
                                        std::shared_ptr<portal::RobotStop> stop = nullptr);

    const Json free_customer_id;

signals:
    // The submission's status word, its screenshot path (empty when there is none) and what
    // else it learnt (detail_for_desk: the tracking code of a success, whether the ending is
    // uncertain).
    void finished(const QString& status, const QString& screenshot, const portal::RegistrationDetail& detail);
    void failed(const QString& message);

protected:
    void steps() override;
    void report_error(const QString& message) override { emit failed(message); }
};

class FreeCustomersWidget : public QWidget {
    Q_OBJECT
public:
    // `api_client` is the main window's client; it must outlive the widget. `guard`, when
    // given, follows every portal registration the view starts, so that closing the desk can
    // stop it.
    explicit FreeCustomersWidget(FreeCustomerAPI* api_client, RobotGuard* guard = nullptr,
                                 QWidget* parent = nullptr);
    ~FreeCustomersWidget() override;

    static const char* const FREE_CUSTOMERS_STYLE;
    static QString submit_button_text();
    // The portal button's text while the selected file is registered on the portal.
    static QString registered_button_text();
    // What the backend says of a file: "portal_status" "success" is registered.
    static bool is_registered(const Json& record);

    // Members named as the product names them (for the main window and for tests).
    FreeCustomerAPI* api = nullptr;
    FreeCustomerTableModel* model = nullptr;
    FreeCustomerProxyModel* proxy_model = nullptr;
    QTableView* table = nullptr;
    // "موردی یافت نشد" over the table while the loaded list (or its search) shows no row.
    EmptyResultNote* empty_note = nullptr;
    QLineEdit* txt_search = nullptr;
    QLabel* lbl_result_count = nullptr;
    QPushButton* btn_delete = nullptr;
    QPushButton* btn_refresh = nullptr;
    QPushButton* btn_edit_km = nullptr;
    QPushButton* btn_submit_site = nullptr;
    QPushButton* btn_statements = nullptr;
    QPushButton* btn_edit_customer = nullptr;
    QPushButton* btn_new_customer = nullptr;
    // Above the table while the last load failed.
    OfflineBanner* banner = nullptr;
    // Above the table while a registration's log-in waits for the person at the captcha.
    CaptchaCountdown* captcha = nullptr;
    // The thread and worker of the latest portal registration (null until the first; the
    // pointers clear themselves when those objects go).
    QPointer<QThread> register_thread;
    QPointer<RegisterFreeCustomerWorker> register_worker;

public slots:
    void refresh();

public:
    void load_data();
    // The model's copy of the selected row's record; nothing (after the warning box) when no
    // row is selected.
    std::optional<Json> _get_selected_customer();
    void submit_selected_to_site();
    void start_register_to_site(const Json& customer_id);
    void open_statements();
    void edit_mileage_quick();
    // Opens the edit form for a model row.
    void edit_customer(int model_row);
    void edit_selected_customer();
    // "➕ مشتری آزاد جدید": the edit form empty; a file saved there is listed at once.
    void create_customer();
    void delete_selected_customer();
    void _update_result_count();
    // The portal button for the selected file: muted "✅ ثبت شده" when it is registered.
    void update_submit_button();

private slots:
    void _on_register_finished(const QString& status, const QString& screenshot,
                               const portal::RegistrationDetail& detail = {});
    void _on_register_failed(const QString& message);

private:
    void build_ui();
    std::optional<Json> selected_record() const;
    void set_submit_running(bool running);

    RobotGuard* guard_ = nullptr;
    std::shared_ptr<portal::RobotStop> register_stop_;  // the latest registration's stop
    quint64 load_generation_ = 0;  // of the latest list load begun
};
