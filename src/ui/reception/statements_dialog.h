#pragma once
// The statements of one reception: what the customer reported and the service expert's
// comment on each. Lists them from the backend, adds new ones, edits one at a time in place
// and deletes one after a confirmation. Every change goes straight to the backend and the
// table is then reloaded from it.

#include <QDialog>
#include <QString>
#include <utility>

#include "core/json.h"
#include "services/api_client.h"

class OfflineBanner;
class QLabel;
class QPushButton;
class QTableWidget;
class QTextEdit;

class StatementsDialog : public QDialog {
    Q_OBJECT
public:
    explicit StatementsDialog(const Json& reception_id, QWidget* parent = nullptr);

    void load_previous_statements();
    // The statements in an answer: a list as it came; a record only when its "status" is
    // exactly "success" (its "data"), else a warning and none; anything else none.
    Json statements_from_answer(const Json& answer);
    QWidget* create_actions_widget(const Json& statement_id);

    void save();
    void add_new_statement(const QString& customer_text, const QString& expert_text);
    void update_current_statement(const QString& customer_text, const QString& expert_text);
    void start_edit_statement(const Json& statement_id);
    void cancel_edit();
    void delete_statement(const Json& statement_id);
    void clear_form();
    // Whether the two fields hold text that is not saved: anything in add mode, a change of
    // the statement in edit mode.
    bool has_unsaved_changes() const;
    // The table row holding this id (ids compared by their text forms), or -1.
    int find_row_by_statement_id(const Json& statement_id) const;

    // (success, message) from whatever shape an operation answered with.
    // A record: success when "status" is exactly "success"; its "message" when it has one.
    // A flag: itself. Anything else (a list included): failure.
    static std::pair<bool, QString> normalize_api_result(
        const Json& result, const QString& default_success_message = default_success(),
        const QString& default_error_message = default_error());
    // A pair or a triple of the backend operations: its outcome and its message.
    static std::pair<bool, QString> normalize_api_result(
        const api::Pair& pair, const QString& default_success_message = default_success(),
        const QString& default_error_message = default_error());
    static std::pair<bool, QString> normalize_api_result(
        const api::Triple& triple, const QString& default_success_message = default_success(),
        const QString& default_error_message = default_error());

    static QString default_success() { return QStringLiteral("عملیات با موفقیت انجام شد."); }
    static QString default_error() { return QStringLiteral("خطا در انجام عملیات."); }

    const Json reception_id;
    // Null in add mode; the id of the statement being edited in edit mode.
    Json editing_statement_id;

    QLabel* lbl_count = nullptr;
    // Shown while the last load failed: the table then says nothing about what is recorded.
    OfflineBanner* banner = nullptr;
    QTableWidget* table = nullptr;
    QTextEdit* customer_statement = nullptr;
    QTextEdit* expert_comment = nullptr;
    QPushButton* btn_save = nullptr;
    QPushButton* btn_cancel_edit = nullptr;

private:
    void build_ui();
    void show_load_failure(const QString& text);
    void set_save_button_mode(bool editing);
    // What the fields held when they were last filled or emptied.
    std::pair<QString, QString> fields_at_rest_;
};
