#include "ui/free_customers/free_customer_statements_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "core/jalali.h"
#include "core/log.h"
#include "services/free_customer_api.h"
#include "ui/shell/keys.h"
#include "ui/shell/messages.h"
#include "ui/shell/screen_fit.h"
#include "ui/widgets/offline_banner.h"
#include "ui/widgets/rtl_paragraphs.h"

const char* const FreeCustomerStatementsDialog::DIALOG_STYLE = R"(
QDialog { background-color: #0f172a; }
QScrollArea { border: none; background: transparent; }
QScrollBar:vertical {
    border: none;
    background: #0f172a;
    width: 8px;
    border-radius: 4px;
}
QScrollBar::handle:vertical {
    background: #334155;
    border-radius: 4px;
}
QScrollBar::handle:vertical:hover { background: #475569; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }
)";

namespace {

// The card rule names the frame type, so the labels inside a card (frames themselves) take
// the card's background, border, radius and padding too, under their own colours.
const char* const CARD_STYLE =
    "QFrame { background-color: #1e293b; border: 1px solid #334155; border-radius: 10px; padding: 12px; }";
const char* const HEADER_STYLE = "color: #94a3b8; font-size: 11px; font-weight: bold;";
const char* const CUSTOMER_LABEL_STYLE = "color: #38bdf8; font-weight: bold;";
const char* const EXPERT_LABEL_STYLE = "color: #fbbf24; font-weight: bold;";
const char* const CUSTOMER_EDITOR_STYLE =
    "QPlainTextEdit { background-color: #0f172a; color: #f8fafc; border: 1px solid #475569; "
    "border-radius: 5px; padding: 4px; }"
    "QPlainTextEdit:focus { border: 1px solid #38bdf8; }";
const char* const EXPERT_EDITOR_STYLE =
    "QPlainTextEdit { background-color: #0f172a; color: #f8fafc; border: 1px solid #d97706; "
    "border-radius: 5px; padding: 4px; }"
    "QPlainTextEdit:focus { border: 1px solid #f59e0b; }";
const char* const DELETE_BUTTON_STYLE =
    "QPushButton { background-color: #ef4444; color: white; font-weight: bold; font-size: 11px; "
    "border-radius: 6px; padding: 6px 14px; }"
    "QPushButton:hover { background-color: #dc2626; }"
    "QPushButton:pressed { background-color: #b91c1c; }";
const char* const SAVE_BUTTON_STYLE =
    "QPushButton { background-color: #10b981; color: white; font-weight: bold; font-size: 11px; "
    "border-radius: 6px; padding: 6px 16px; }"
    "QPushButton:hover { background-color: #059669; }"
    "QPushButton:pressed { background-color: #047857; }";
const char* const ADD_BUTTON_STYLE =
    "QPushButton { background-color: #0284c7; color: #ffffff; font-size: 12px; font-weight: bold; "
    "border: none; border-radius: 8px; padding: 6px 18px; }"
    "QPushButton:hover { background-color: #0ea5e9; }";
const char* const CLOSE_BUTTON_STYLE =
    "QPushButton { background-color: #334155; color: #f1f5f9; font-size: 12px; font-weight: bold; "
    "border: 1px solid #475569; border-radius: 8px; padding: 6px 20px; }"
    "QPushButton:hover { background-color: #475569; color: #ffffff; }";
const char* const EMPTY_LABEL_STYLE = "color: #94a3b8; font-size: 13px; padding: 50px;";

bool is_blank(const Json& value) { return value.is_null() || core::json_text(value).isEmpty(); }

// The first member of the row that holds something, else `fallback`.
Json first_of(const Json& row, std::initializer_list<const char*> keys, const Json& fallback) {
    if (!row.is_object()) return fallback;
    for (const char* key : keys) {
        auto it = row.find(key);
        if (it != row.end() && !is_blank(*it)) return *it;
    }
    return fallback;
}

}  // namespace

FreeCustomerStatementsDialog::FreeCustomerStatementsDialog(const Json& customer_id,
                                                           const QString& customer_name,
                                                           FreeCustomerAPI* api_client, QWidget* parent)
    : QDialog(parent), customer_id_(customer_id), api(api_client) {
    setWindowTitle(QStringLiteral("اظهارات مشتری - ") + customer_name);
    setMinimumSize(720, 600);
    screen_fit::fit_dialog(this);
    setLayoutDirection(Qt::RightToLeft);
    setStyleSheet(DIALOG_STYLE);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    banner = new OfflineBanner(this);
    banner->lbl_text->setText(QStringLiteral("⚠️ اظهارات از سرور خوانده نشد؛ ارتباط با سرور را بررسی کنید."));
    layout->addWidget(banner);
    connect(banner, &OfflineBanner::retry_requested, this, &FreeCustomerStatementsDialog::load_statements);

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    auto* content = new QWidget(scroll_);
    cards_layout_ = new QVBoxLayout(content);
    cards_layout_->setSpacing(12);
    cards_layout_->setContentsMargins(0, 0, 0, 0);
    scroll_->setWidget(content);
    // The scroll area is see-through: the cards sit on the dialog's own dark background
    // rather than on the viewport's default fill.
    scroll_->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    layout->addWidget(scroll_);

    auto* bottom = new QHBoxLayout();
    bottom->setSpacing(10);
    btn_add_statement = new QPushButton(QStringLiteral("➕ ثبت اظهار جدید"), this);
    btn_add_statement->setFixedHeight(36);
    btn_add_statement->setCursor(Qt::PointingHandCursor);
    btn_add_statement->setStyleSheet(ADD_BUTTON_STYLE);
    btn_close = new QPushButton(QStringLiteral("بستن"), this);
    btn_close->setFixedHeight(36);
    btn_close->setCursor(Qt::PointingHandCursor);
    btn_close->setStyleSheet(CLOSE_BUTTON_STYLE);
    bottom->addWidget(btn_add_statement);
    bottom->addStretch();
    bottom->addWidget(btn_close);
    layout->addLayout(bottom);

    connect(btn_add_statement, &QPushButton::clicked, this, &FreeCustomerStatementsDialog::add_new_statement);
    connect(btn_close, &QPushButton::clicked, this, &QDialog::close);
    keys::show_in_tooltip(btn_close, QKeySequence(Qt::Key_Escape));
    // Each card saves itself; the dialog's Ctrl+S saves every card that was changed.
    keys::on_key(this, keys::SAVE, [this] { save_changed_cards(); });
    keys::ask_before_escape(this, [this] { return has_unsaved_changes(); });

    load_statements();
}

bool FreeCustomerStatementsDialog::card_changed(const Card& card) {
    return card.txt_customer->toPlainText() != card.saved_customer ||
           card.txt_expert->toPlainText() != card.saved_expert;
}

bool FreeCustomerStatementsDialog::has_unsaved_changes() const {
    return std::any_of(cards_.begin(), cards_.end(), &FreeCustomerStatementsDialog::card_changed);
}

void FreeCustomerStatementsDialog::save_changed_cards() {
    // The buttons first: a save's box runs the event loop, and nothing may change the cards under
    // the loop that walks them.
    QList<QPushButton*> buttons;
    for (const Card& card : cards_)
        if (card_changed(card)) buttons.append(card.btn_save);
    for (const QPointer<QPushButton> button : buttons)
        if (button) button->click();
}

void FreeCustomerStatementsDialog::load_statements() {
    // Everything goes, cards and stretches alike; unsaved text in a card goes with it.
    while (QLayoutItem* item = cards_layout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    cards_.clear();
    lbl_empty_ = nullptr;

    std::optional<api::RecordList> fetched;
    try {
        fetched = api->fetch_statements(customer_id_);
    } catch (const std::exception& e) {
        logging::error(QStringLiteral("Error fetching statements: ") + QString::fromUtf8(e.what()));
        fetched.reset();
    }
    if (!fetched) {
        // "No statements" here would send the clerk to type them all again: the banner says
        // the list could not be read, and the cards area stays empty.
        banner->set_failed(true);
        cards_layout_->addStretch();
        return;
    }
    banner->set_failed(false);
    const api::RecordList& rows = *fetched;

    if (rows.empty()) {
        lbl_empty_ = new QLabel(QStringLiteral("هیچ اظهاری برای این مشتری ثبت نشده است."));
        lbl_empty_->setAlignment(Qt::AlignCenter);
        lbl_empty_->setStyleSheet(EMPTY_LABEL_STYLE);
        cards_layout_->addWidget(lbl_empty_);
        cards_layout_->addStretch();
        return;
    }
    for (const Json& row : rows) add_statement_block(row);
    cards_layout_->addStretch();
}

QFrame* FreeCustomerStatementsDialog::add_statement_block(const Json& row) {
    const Json unknown = Json("نامشخص");
    const Json statement_id = first_of(row, {"id"}, Json(nullptr));
    QString date = core::json_text(first_of(row, {"created_at", "date"}, unknown));
    // The backend's time stamp in the desk's calendar; any other text as it came.
    date = core::jalali_display(date).value_or(date);
    const QString id_text = core::json_text(first_of(row, {"id"}, unknown));
    const QString customer_text =
        core::json_text(first_of(row, {"customer_statement", "statement"}, Json("")));
    const QString expert_text = core::json_text(first_of(row, {"expert_comment", "comment"}, Json("")));

    Card card;
    card.statement_id = statement_id;
    card.frame = new QFrame();
    card.frame->setObjectName(QStringLiteral("statement_card"));
    card.frame->setStyleSheet(CARD_STYLE);
    auto* v = new QVBoxLayout(card.frame);
    v->setSpacing(8);

    card.lbl_header = new QLabel(QStringLiteral("📅 تاریخ ثبت: %1 | شناسه: %2").arg(date, id_text));
    card.lbl_header->setStyleSheet(HEADER_STYLE);
    v->addWidget(card.lbl_header);

    auto* lbl_customer = new QLabel(QStringLiteral("🗣 اظهار مشتری:"));
    lbl_customer->setStyleSheet(CUSTOMER_LABEL_STYLE);
    v->addWidget(lbl_customer);
    card.txt_customer = new QPlainTextEdit(customer_text);
    card.txt_customer->setPlaceholderText(QStringLiteral("متن اظهار مشتری..."));
    card.txt_customer->setMaximumHeight(65);
    rtl_paragraphs::apply(card.txt_customer);
    card.txt_customer->setStyleSheet(CUSTOMER_EDITOR_STYLE);
    v->addWidget(card.txt_customer);

    auto* lbl_expert = new QLabel(QStringLiteral("👨🔧 نظر کارشناس:"));
    lbl_expert->setStyleSheet(EXPERT_LABEL_STYLE);
    v->addWidget(lbl_expert);
    card.txt_expert = new QPlainTextEdit(expert_text);
    card.txt_expert->setPlaceholderText(QStringLiteral("نظر کارشناس را اینجا وارد کنید..."));
    card.txt_expert->setMaximumHeight(65);
    rtl_paragraphs::apply(card.txt_expert);
    card.txt_expert->setStyleSheet(EXPERT_EDITOR_STYLE);
    v->addWidget(card.txt_expert);

    auto* actions = new QHBoxLayout();
    actions->setSpacing(10);
    card.btn_delete = new QPushButton(QStringLiteral("🗑️ حذف اظهار"));
    card.btn_delete->setCursor(Qt::PointingHandCursor);
    card.btn_delete->setStyleSheet(DELETE_BUTTON_STYLE);
    card.btn_delete->setEnabled(!statement_id.is_null());
    card.btn_save = new QPushButton(QStringLiteral("💾 ذخیره تغییرات"));
    card.btn_save->setCursor(Qt::PointingHandCursor);
    card.btn_save->setStyleSheet(SAVE_BUTTON_STYLE);
    keys::show_in_tooltip(card.btn_save, keys::SAVE);
    card.saved_customer = customer_text;
    card.saved_expert = expert_text;
    actions->addWidget(card.btn_delete);
    actions->addStretch();
    actions->addWidget(card.btn_save);
    v->addLayout(actions);
    keys::tab_leaves_text_boxes(card.frame);

    QPlainTextEdit* txt_customer = card.txt_customer;
    QPlainTextEdit* txt_expert = card.txt_expert;
    connect(card.btn_delete, &QPushButton::clicked, this,
            [this, statement_id] { delete_statement(statement_id); });
    connect(card.btn_save, &QPushButton::clicked, this, [this, statement_id, txt_customer, txt_expert] {
        save_statement_changes(statement_id, txt_customer->toPlainText(), txt_expert->toPlainText());
    });

    cards_layout_->addWidget(card.frame);
    cards_.append(card);
    return card.frame;
}

void FreeCustomerStatementsDialog::save_statement_changes(const Json& statement_id,
                                                          const QString& customer_text,
                                                          const QString& expert_text) {
    const QString customer = customer_text.trimmed();
    if (customer.isEmpty()) {
        messages::warning(this, QStringLiteral("اخطار"),
                          QStringLiteral("متن اظهار مشتری نمی‌تواند خالی باشد."));
        return;
    }
    messages::critical_on_error(this, QStringLiteral("خطا"), QStringLiteral("خطا در ارتباط با سرور: "), [&] {
        const api::Pair result = api->update_statement(statement_id, expert_text.trimmed(), customer);
        if (result.success) {
            // The card's texts are the saved ones now (as typed: the card keeps what it shows).
            for (Card& card : cards_) {
                if (card.statement_id == statement_id) {
                    card.saved_customer = card.txt_customer->toPlainText();
                    card.saved_expert = card.txt_expert->toPlainText();
                }
            }
            messages::information(
                this, QStringLiteral("موفق"),
                result.message.isEmpty() ? QStringLiteral("تغییرات با موفقیت ذخیره شد.") : result.message);
        } else {
            messages::critical(
                this, QStringLiteral("خطا"),
                result.message.isEmpty() ? QStringLiteral("خطا در ذخیره‌سازی اطلاعات.") : result.message);
        }
    });
}

void FreeCustomerStatementsDialog::add_new_statement() {
    bool ok = false;
    const QString text =
        messages::get_multiline_text(this, QStringLiteral("ثبت اظهار جدید"),
                                     QStringLiteral("متن اظهار مشتری را وارد نمایید:"), QString(), &ok);
    if (!ok || text.trimmed().isEmpty()) return;
    messages::critical_on_error(this, QStringLiteral("خطا"), QStringLiteral("خطا: "), [&] {
        const api::Pair result = api->add_statement(customer_id_, text.trimmed());
        if (result.success) {
            messages::information(this, QStringLiteral("موفق"), result.message);
            load_statements();
        } else {
            messages::critical(this, QStringLiteral("خطا"), result.message);
        }
    });
}

void FreeCustomerStatementsDialog::delete_statement(const Json& statement_id) {
    if (is_blank(statement_id)) return;
    const auto answer = messages::question(
        this, QStringLiteral("تأیید حذف"),
        QStringLiteral("آیا از حذف این اظهار مطمئن هستید؟\nاین عملیات غیرقابل بازگشت است."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    messages::critical_on_error(
        this, QStringLiteral("خطا"), QStringLiteral("خطای پیش‌بینی نشده در حذف: "), [&] {
            const api::Pair result = api->delete_statement(statement_id);
            if (result.success) {
                messages::information(this, QStringLiteral("موفق"),
                                      QStringLiteral("اظهار مورد نظر با موفقیت حذف شد."));
                load_statements();
            } else {
                messages::critical(this, QStringLiteral("خطا"),
                                   QStringLiteral("خطا در حذف اظهار! لطفاً اتصال به سرور را بررسی کنید."));
            }
        });
}
