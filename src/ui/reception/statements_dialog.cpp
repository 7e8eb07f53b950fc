#include "ui/reception/statements_dialog.h"

#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>
#include <exception>

#include "services/api_client.h"
#include "ui/shell/form_style.h"
#include "ui/shell/keys.h"
#include "ui/shell/messages.h"
#include "ui/shell/screen_fit.h"
#include "ui/widgets/offline_banner.h"

namespace {

const QString TITLE_ERROR = QStringLiteral("خطا");
const QString TITLE_DONE = QStringLiteral("عملیات موفق");
const QString SAVE_ADD_TEXT = QStringLiteral("ثبت اظهار جدید");
const QString SAVE_EDIT_TEXT = QStringLiteral("ذخیره ویرایش");

// The dialog opens without a parent, so the main window's style does not reach it: it wears
// the forms' dark palette (ui/shell/form_style) with its table, its count and its row buttons
// added. The save button takes the forms' green save look while it adds and an amber one
// while it stores an edit.
const char* const STYLE = R"(
QLabel#lbl_count { color: #f8fafc; font-weight: bold; font-size: 15px; padding-bottom: 5px; }
QTableWidget {
    background-color: #0f172a;
    alternate-background-color: #162032;
    color: #f8fafc;
    border: 1px solid #334155;
    border-radius: 6px;
    gridline-color: #1e293b;
    font-size: 13px;
}
QHeaderView::section {
    background-color: #1e293b;
    color: #94a3b8;
    font-weight: bold;
    padding: 7px;
    border: none;
    border-bottom: 2px solid #334155;
    border-left: 1px solid #334155;
}
QTableWidget::item { padding: 6px; }
QTableWidget::item:selected { background-color: #334155; color: #ffffff; }
QTableWidget QWidget { background: transparent; }
QTextEdit { font-size: 13px; padding: 6px; }
QPushButton#btn_row_edit, QPushButton#btn_row_delete {
    color: white; border: none; border-radius: 5px; padding: 2px 6px; font-weight: bold;
}
QPushButton#btn_row_edit { background-color: #2563eb; }
QPushButton#btn_row_edit:hover { background-color: #3b82f6; }
QPushButton#btn_row_edit:pressed { background-color: #1d4ed8; }
QPushButton#btn_row_delete { background-color: #dc2626; }
QPushButton#btn_row_delete:hover { background-color: #ef4444; }
QPushButton#btn_row_delete:pressed { background-color: #b91c1c; }
)";

// The forms' save button in amber: the same button, its colours overridden.
const char* const EDIT_SAVE_COLOURS = R"(
QPushButton { background: #d97706; }
QPushButton:hover { background: #f59e0b; }
QPushButton:pressed { background: #b45309; }
)";

// Ids are kept in the table as the backend sent them (a number or a text) ...
QVariant id_to_variant(const Json& id) {
    if (id.is_number_integer()) return static_cast<qlonglong>(id.get<long long>());
    if (id.is_number_unsigned()) return static_cast<qulonglong>(id.get<unsigned long long>());
    if (id.is_number_float()) return id.get<double>();
    if (id.is_boolean()) return id.get<bool>();
    if (id.is_null()) return {};
    return core::json_text(id);
}

Json variant_to_json(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
            return static_cast<long long>(v.toLongLong());
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return static_cast<unsigned long long>(v.toULongLong());
        case QMetaType::Double:
            return v.toDouble();
        case QMetaType::Bool:
            return v.toBool();
        default:
            break;
    }
    if (!v.isValid()) return Json();
    return core::to_json(v.toString());
}

// ... and compared by their text forms, so that 12 and "12" are the same statement.
QString id_text(const Json& id) { return core::json_text(id); }

QString statement_text(const Json& statement, const char* key) {
    if (!statement.is_object()) return QString();
    auto it = statement.find(key);
    if (it == statement.end() || it->is_null()) return QString();
    return core::json_text(*it);
}

// The actions column's cells: the buttons' widget takes the whole cell. The table style's item
// padding would otherwise inset it, and a widget held at its minimum size then spills over the
// neighbouring column and below its row.
class WholeCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex&) const override {
        editor->setGeometry(option.rect);
    }
};

}  // namespace

StatementsDialog::StatementsDialog(const Json& reception_id_, QWidget* parent)
    : QDialog(parent), reception_id(reception_id_), editing_statement_id(nullptr) {
    setWindowTitle(QStringLiteral("ثبت و مشاهده اظهارات - پذیرش ") + core::json_text(reception_id));
    setModal(true);
    setLayoutDirection(Qt::RightToLeft);
    setMinimumSize(700, 520);
    const QRect area = screen_fit::available_area(this);
    screen_fit::fit_dialog(
        this, QSize(static_cast<int>(area.width() * 0.45), static_cast<int>(area.height() * 0.65)));
    build_ui();
    load_previous_statements();
}

void StatementsDialog::build_ui() {
    setStyleSheet(form_style_sheet() + QString::fromUtf8(STYLE));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(15);

    lbl_count = new QLabel(QStringLiteral("تعداد اظهارات ثبت شده: ۰"), this);
    lbl_count->setObjectName(QStringLiteral("lbl_count"));
    layout->addWidget(lbl_count);

    banner = new OfflineBanner(this);
    layout->addWidget(banner);
    connect(banner, &OfflineBanner::retry_requested, this, [this] {
        messages::critical_on_error(this, QStringLiteral("خطای سیستم"), QString(),
                                    [this] { load_previous_statements(); });
    });

    table = new QTableWidget(0, 3, this);
    table->setObjectName(QStringLiteral("statements_table"));
    table->setHorizontalHeaderLabels(
        {QStringLiteral("شرح اظهار مشتری"), QStringLiteral("نظر کارشناس"), QStringLiteral("عملیات")});
    table->setAlternatingRowColors(true);
    table->setWordWrap(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    table->verticalHeader()->setVisible(false);
    // Rows follow their contents whenever the columns change width: fitted once at load, before
    // the dialog is shown and the two text columns have their width, they stay several lines
    // high after the texts have room for one.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->setItemDelegateForColumn(2, new WholeCellDelegate(table));
    layout->addWidget(table, 2);

    auto* form = new QFormLayout();
    form->setSpacing(10);
    form->setLabelAlignment(Qt::AlignRight);
    customer_statement = new QTextEdit(this);
    customer_statement->setObjectName(QStringLiteral("customer_statement"));
    expert_comment = new QTextEdit(this);
    expert_comment->setObjectName(QStringLiteral("expert_comment"));
    for (QTextEdit* field : {customer_statement, expert_comment}) {
        field->setAcceptRichText(false);
        field->setMinimumHeight(70);
        field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding);
    }
    form->addRow(QStringLiteral("شرح اظهار مشتری:"), customer_statement);
    form->addRow(QStringLiteral("نظر کارشناس:"), expert_comment);
    layout->addLayout(form, 1);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    btn_save = new QPushButton(SAVE_ADD_TEXT, this);
    btn_save->setObjectName(QStringLiteral("btn_save"));
    btn_cancel_edit = new QPushButton(QStringLiteral("انصراف از ویرایش"), this);
    btn_cancel_edit->setObjectName(QStringLiteral("btn_cancel_edit"));
    for (QPushButton* b : {btn_save, btn_cancel_edit}) {
        b->setMinimumHeight(45);
        b->setCursor(Qt::PointingHandCursor);
        // Return in a text field inserts a line; it must not press a button.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    btn_cancel_edit->setStyleSheet(QString::fromUtf8(form_style::CANCEL_BUTTON_STYLE));
    set_save_button_mode(false);
    btn_cancel_edit->hide();
    layout->addLayout(buttons);

    keys::press_with(btn_save, keys::SAVE);
    keys::tab_leaves_text_boxes(this);
    keys::ask_before_escape(this, [this] { return has_unsaved_changes(); });

    connect(btn_save, &QPushButton::clicked, this, [this] {
        messages::critical_on_error(this, QStringLiteral("خطای سیستم"), QString(), [this] { save(); });
    });
    connect(btn_cancel_edit, &QPushButton::clicked, this, [this] {
        messages::critical_on_error(this, QStringLiteral("خطای سیستم"), QString(), [this] { cancel_edit(); });
    });
}

void StatementsDialog::set_save_button_mode(bool editing) {
    btn_save->setText(editing ? SAVE_EDIT_TEXT : SAVE_ADD_TEXT);
    btn_save->setProperty("editing", editing);
    btn_save->setStyleSheet(QString::fromUtf8(form_style::SAVE_BUTTON_STYLE) +
                            (editing ? QString::fromUtf8(EDIT_SAVE_COLOURS) : QString()));
}

void StatementsDialog::load_previous_statements() {
    api::ListReply reply = api::list_statements(reception_id);
    table->setRowCount(0);
    if (reply.failed) {
        // An empty table with a count of 0 would tell the clerk that nothing was recorded, and
        // the statements would be typed in again. Say that the list could not be read instead.
        show_load_failure(reply.unreachable
                              ? QStringLiteral("اظهارات از سرور خوانده نشد؛ ارتباط با سرور را بررسی کنید.")
                              : QStringLiteral("اظهارات از سرور خوانده نشد: ") + reply.message);
        return;
    }
    banner->set_failed(false);

    Json answer = Json::array();
    for (Json& statement : reply.rows) answer.push_back(std::move(statement));

    const Json statements = statements_from_answer(answer);

    lbl_count->setText(QStringLiteral("تعداد اظهارات ثبت شده: %1").arg(statements.size()));

    table->setRowCount(static_cast<int>(statements.size()));
    int row = 0;
    for (const Json& statement : statements) {
        const Json id = statement.is_object() ? statement.value("id", Json()) : Json();
        const QVariant id_value = id_to_variant(id);
        const QString texts[2] = {statement_text(statement, "customer_statement"),
                                  statement_text(statement, "expert_comment")};
        for (int column = 0; column < 2; ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            item->setTextAlignment(Qt::AlignTop | Qt::AlignLeft);
            item->setData(Qt::UserRole, id_value);
            table->setItem(row, column, item);
        }
        table->setCellWidget(row, 2, create_actions_widget(id));
        ++row;
    }
}

void StatementsDialog::show_load_failure(const QString& text) {
    lbl_count->setText(QStringLiteral("تعداد اظهارات ثبت شده: نامعلوم"));
    banner->lbl_text->setText(QStringLiteral("⚠️ ") + text);
    banner->set_failed(true);
}

Json StatementsDialog::statements_from_answer(const Json& answer) {
    if (answer.is_array()) return answer;
    if (answer.is_object()) {
        auto status = answer.find("status");
        if (status != answer.end() && status->is_string() && status->get<std::string>() == "success") {
            Json data = answer.value("data", Json::array());
            return data.is_array() ? data : Json::array();
        }
        const QString message = answer.contains("message") ? core::json_text(answer["message"])
                                                           : QStringLiteral("خطا در دریافت اظهارات.");
        messages::warning(this, TITLE_ERROR, message);
    }
    return Json::array();
}

QWidget* StatementsDialog::create_actions_widget(const Json& statement_id) {
    auto* cell = new QWidget();
    cell->setLayoutDirection(Qt::RightToLeft);
    cell->setContentsMargins(0, 0, 0, 0);
    cell->setMinimumSize(150, 36);
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(4);
    row->setAlignment(Qt::AlignCenter);

    auto* btn_delete = new QPushButton(QStringLiteral("حذف"), cell);
    btn_delete->setObjectName(QStringLiteral("btn_row_delete"));
    btn_delete->setFixedSize(60, 30);
    auto* btn_edit = new QPushButton(QStringLiteral("ویرایش"), cell);
    btn_edit->setObjectName(QStringLiteral("btn_row_edit"));
    btn_edit->setFixedSize(78, 30);
    for (QPushButton* b : {btn_delete, btn_edit}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        b->setAutoDefault(false);
    }
    // Delete first: in the right-to-left cell it stands at the right.
    row->addWidget(btn_delete);
    row->addWidget(btn_edit);

    // Each button keeps the id its row was built with. A reload deletes the cell (later,
    // through the view), so the handlers may rebuild the table from inside a click.
    connect(btn_edit, &QPushButton::clicked, this, [this, statement_id] {
        messages::critical_on_error(this, QStringLiteral("خطای سیستم"), QString(),
                                    [&] { start_edit_statement(statement_id); });
    });
    connect(btn_delete, &QPushButton::clicked, this, [this, statement_id] {
        messages::critical_on_error(this, QStringLiteral("خطای سیستم"), QString(),
                                    [&] { delete_statement(statement_id); });
    });
    return cell;
}

void StatementsDialog::save() {
    const QString customer_text = customer_statement->toPlainText().trimmed();
    const QString expert_text = expert_comment->toPlainText().trimmed();
    if (customer_text.isEmpty() && expert_text.isEmpty()) {
        messages::warning(this, QStringLiteral("اخطار"),
                          QStringLiteral("لطفاً حداقل یکی از فیلدهای اظهار مشتری یا نظر کارشناس را پر کنید."));
        return;
    }
    if (!editing_statement_id.is_null()) {
        update_current_statement(customer_text, expert_text);
    } else {
        add_new_statement(customer_text, expert_text);
    }
}

void StatementsDialog::add_new_statement(const QString& customer_text, const QString& expert_text) {
    if (api::add_statement(reception_id, customer_text, expert_text)) {
        messages::information(this, TITLE_DONE, QStringLiteral("اظهار جدید با موفقیت در سرور ذخیره شد."));
        clear_form();
        load_previous_statements();
    } else {
        messages::warning(this, TITLE_ERROR, QStringLiteral("خطا در ارتباط با سرور یا ثبت اطلاعات."));
    }
}

void StatementsDialog::update_current_statement(const QString& customer_text, const QString& expert_text) {
    if (core::json_is_empty(editing_statement_id)) {
        messages::warning(this, TITLE_ERROR, QStringLiteral("شناسه اظهار برای ویرایش نامعتبر است."));
        return;
    }
    const auto [ok, message] = normalize_api_result(
        api::update_statement(editing_statement_id, customer_text, expert_text),
        QStringLiteral("اظهار با موفقیت ویرایش شد."), QStringLiteral("خطا در ویرایش اظهار."));
    if (ok) {
        messages::information(this, TITLE_DONE, message);
        cancel_edit();
        load_previous_statements();
    } else {
        messages::warning(this, TITLE_ERROR, message);
    }
}

void StatementsDialog::start_edit_statement(const Json& statement_id) {
    if (core::json_is_empty(statement_id)) {
        messages::warning(this, TITLE_ERROR, QStringLiteral("شناسه اظهار نامعتبر است."));
        return;
    }
    const int row = find_row_by_statement_id(statement_id);
    if (row < 0) {
        messages::warning(this, TITLE_ERROR, QStringLiteral("رکورد موردنظر در جدول پیدا نشد."));
        return;
    }
    QTableWidgetItem* customer_item = table->item(row, 0);
    QTableWidgetItem* expert_item = table->item(row, 1);
    const QString customer_text = customer_item ? customer_item->text() : QString();
    const QString expert_text = expert_item ? expert_item->text() : QString();

    editing_statement_id = statement_id;
    customer_statement->setPlainText(customer_text);
    expert_comment->setPlainText(expert_text);
    fields_at_rest_ = {customer_text, expert_text};
    set_save_button_mode(true);
    btn_cancel_edit->show();
    // Through the selection model rather than selectRow(): in a right-to-left table that has
    // not been laid out yet, selectRow() looks for its column past the edge and selects nothing.
    table->selectionModel()->setCurrentIndex(table->model()->index(row, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    customer_statement->setFocus();
}

void StatementsDialog::cancel_edit() {
    editing_statement_id = nullptr;
    clear_form();
    set_save_button_mode(false);
    btn_cancel_edit->hide();
    table->clearSelection();
}

void StatementsDialog::delete_statement(const Json& statement_id) {
    if (core::json_is_empty(statement_id)) {
        messages::warning(this, TITLE_ERROR, QStringLiteral("شناسه اظهار برای حذف نامعتبر است."));
        return;
    }
    const auto answer =
        messages::question(this, QStringLiteral("تأیید حذف"),
                           QStringLiteral("آیا از حذف این اظهار مطمئن هستید؟\nاین عملیات قابل بازگشت نیست."),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;

    const auto [ok, message] =
        normalize_api_result(api::delete_statement(statement_id), QStringLiteral("اظهار با موفقیت حذف شد."),
                             QStringLiteral("خطا در حذف اظهار."));
    if (ok) {
        messages::information(this, TITLE_DONE, message);
        if (!editing_statement_id.is_null() && id_text(editing_statement_id) == id_text(statement_id)) {
            cancel_edit();
        }
        load_previous_statements();
    } else {
        messages::warning(this, TITLE_ERROR, message);
    }
}

void StatementsDialog::clear_form() {
    customer_statement->clear();
    expert_comment->clear();
    fields_at_rest_ = {};
}

bool StatementsDialog::has_unsaved_changes() const {
    return customer_statement->toPlainText() != fields_at_rest_.first ||
           expert_comment->toPlainText() != fields_at_rest_.second;
}

int StatementsDialog::find_row_by_statement_id(const Json& statement_id) const {
    const QString wanted = id_text(statement_id);
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* item = table->item(row, 0);
        if (!item) continue;
        if (id_text(variant_to_json(item->data(Qt::UserRole))) == wanted) return row;
    }
    return -1;
}

std::pair<bool, QString> StatementsDialog::normalize_api_result(const Json& result,
                                                                const QString& default_success_message,
                                                                const QString& default_error_message) {
    if (result.is_object()) {
        auto status = result.find("status");
        const bool ok =
            status != result.end() && status->is_string() && status->get<std::string>() == "success";
        if (result.contains("message")) return {ok, core::json_text(result["message"])};
        return {ok, ok ? default_success_message : default_error_message};
    }
    if (result.is_boolean()) {
        const bool ok = result.get<bool>();
        return {ok, ok ? default_success_message : default_error_message};
    }
    return {false, default_error_message};
}

std::pair<bool, QString> StatementsDialog::normalize_api_result(const api::Pair& pair, const QString&,
                                                                const QString&) {
    return {pair.success, pair.message};
}

std::pair<bool, QString> StatementsDialog::normalize_api_result(const api::Triple& triple, const QString&,
                                                                const QString&) {
    return {triple.success, triple.message};
}
