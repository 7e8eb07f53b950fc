#pragma once
// The statements of one free customer, as a column of editable cards: what the customer
// reported and the expert's comment. Each card saves itself; adding and deleting go to the
// backend at once and rebuild the cards. The dialog keeps nothing but the cards on screen.

#include <QDialog>
#include <QList>

#include "core/json.h"

class FreeCustomerAPI;
class OfflineBanner;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

class FreeCustomerStatementsDialog : public QDialog {
    Q_OBJECT
public:
    // `api_client` is the view's client; it must outlive the dialog.
    FreeCustomerStatementsDialog(const Json& customer_id, const QString& customer_name,
                                 FreeCustomerAPI* api_client, QWidget* parent = nullptr);

    // Rebuilds every card from the backend (any unsaved text in the cards is dropped).
    void load_statements();
    // Builds one card for a statement row and adds it to the list.
    QFrame* add_statement_block(const Json& row);
    void save_statement_changes(const Json& statement_id, const QString& customer_text,
                                const QString& expert_text);
    void add_new_statement();
    void delete_statement(const Json& statement_id);
    // Whether a card holds text that is not saved.
    bool has_unsaved_changes() const;
    // Saves every card whose texts changed, as its own save button does.
    void save_changed_cards();

    // One card on screen (for the view and for tests).
    struct Card {
        QFrame* frame = nullptr;
        QLabel* lbl_header = nullptr;
        QPlainTextEdit* txt_customer = nullptr;
        QPlainTextEdit* txt_expert = nullptr;
        QPushButton* btn_delete = nullptr;
        QPushButton* btn_save = nullptr;
        Json statement_id;
        // The texts as the backend has them (loaded, or saved since).
        QString saved_customer;
        QString saved_expert;
    };
    const QList<Card>& cards() const { return cards_; }
    // The "no statements" label while the list is empty, else null.
    QLabel* empty_label() const { return lbl_empty_; }
    // Shown while the last load failed.
    OfflineBanner* banner = nullptr;
    QPushButton* btn_add_statement = nullptr;
    QPushButton* btn_close = nullptr;

    static const char* const DIALOG_STYLE;

private:
    static bool card_changed(const Card& card);

    Json customer_id_;
    FreeCustomerAPI* api;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* cards_layout_ = nullptr;
    QList<Card> cards_;
    QLabel* lbl_empty_ = nullptr;
};
