#include "ui/reception/reception_list.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include "core/text.h"
#include "models/reception_proxy_model.h"
#include "models/reception_table_model.h"
#include "services/api_client.h"
#include "services/http.h"
#include "services/portal/outcome.h"
#include "ui/reception/batch_controller.h"
#include "ui/reception/reception_form.h"
#include "ui/reception/sheet_printing.h"
#include "ui/reception/statements_dialog.h"
#include "ui/robot/report_gate.h"
#include "ui/shell/keys.h"
#include "ui/shell/messages.h"
#include "ui/shell/screen_fit.h"
#include "ui/widgets/captcha_countdown.h"
#include "ui/widgets/cut_cell_tips.h"
#include "ui/widgets/empty_result.h"
#include "ui/widgets/offline_banner.h"
#include "ui/widgets/persian_digits_delegate.h"
#include "ui/widgets/table_columns.h"

const char* const RECEPTION_LIST_STYLE = R"css(
QTableView {
    background-color: #0f172a;
    alternate-background-color: #162032;
    border: 1px solid #334155;
    border-radius: 10px;
    gridline-color: #1e293b;
    color: #f1f5f9;
    selection-background-color: #1e3a8a;
    selection-color: #ffffff;
    outline: none;
}
QTableView::item {
    padding: 6px 10px;
    border-bottom: 1px solid #1e293b;
}
QTableView::item:selected {
    background-color: #1d4ed8;
    color: #ffffff;
}
QTableView::item:hover {
    background-color: #1e293b;
}
QHeaderView::section {
    background-color: #1e293b;
    color: #94a3b8;
    font-size: 12px;
    font-weight: bold;
    padding: 10px 8px;
    border: none;
    border-bottom: 2px solid #3b82f6;
    border-left: 1px solid #334155;
}
QLineEdit#modern_search {
    background-color: #0f172a;
    border: 1.5px solid #334155;
    border-radius: 8px;
    padding: 8px 14px;
    color: #f8fafc;
    font-size: 13px;
}
QLineEdit#modern_search:focus {
    border: 1.5px solid #38bdf8;
    background-color: #0b1120;
}
QLabel#lbl_page_badge {
    background-color: #1e293b;
    color: #38bdf8;
    font-size: 12px;
    font-weight: bold;
    border: 1px solid #334155;
    border-radius: 6px;
    padding: 5px 16px;
}
QScrollBar:vertical {
    border: none;
    background: #0f172a;
    width: 6px;
    border-radius: 3px;
}
QScrollBar:horizontal {
    border: none;
    background: #0f172a;
    height: 6px;
    border-radius: 3px;
}
QScrollBar::handle:vertical, QScrollBar::handle:horizontal {
    background: #334155;
    border-radius: 3px;
}
QScrollBar::handle:vertical:hover, QScrollBar::handle:horizontal:hover {
    background: #475569;
}
QScrollBar::add-line, QScrollBar::sub-line {
    width: 0px;
    height: 0px;
}
)css";

namespace {

const char* const SEARCH_CARD_STYLE =
    "QFrame#search_card { background-color: #1e293b; border: 1px solid #334155; border-radius: 9px; "
    "padding: 4px; }";

const char* const PAGE_BUTTON_STYLE = R"css(
QPushButton {
    background-color: #1e293b;
    color: #e2e8f0;
    font-size: 11px;
    font-weight: bold;
    border: 1px solid #334155;
    border-radius: 6px;
    padding: 4px 14px;
}
QPushButton:hover {
    background-color: #334155;
    color: #ffffff;
}
QPushButton:disabled {
    background-color: #0f172a;
    color: #475569;
    border: 1px solid #1e293b;
}
)css";

const char* const REFRESH_BUTTON_STYLE = R"css(
QPushButton {
    background-color: #334155;
    color: #f1f5f9;
    font-size: 12px;
    font-weight: 600;
    border: 1px solid #475569;
    border-radius: 7px;
    padding: 6px 16px;
}
QPushButton:hover {
    background-color: #475569;
    color: #ffffff;
}
QPushButton:pressed {
    background-color: #1e293b;
}
QPushButton:disabled {
    background-color: #1e293b;
    color: #94a3b8;
    border: 1px solid #334155;
}
)css";

// The two gradient buttons under the table (statements, batch): one look, their own colours.
struct GradientColours {
    const char *from, *to, *hover_from, *hover_to, *pressed, *disabled, *disabled_text;
};
QString gradient_button_style(const GradientColours& c) {
    return QStringLiteral(
               "QPushButton { background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 1, stop: 0 %1, stop: 1 %2); "
               "color: #ffffff; font-size: 12px; font-weight: bold; border: none; border-radius: 7px; "
               "padding: 6px 18px; }\n"
               "QPushButton:hover { background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 1, stop: 0 %3, stop: 1 %4); }\n"
               "QPushButton:pressed { background: %5; }\n"
               "QPushButton:disabled { background: %6; color: %7; }\n")
        .arg(QLatin1String(c.from), QLatin1String(c.to), QLatin1String(c.hover_from), QLatin1String(c.hover_to),
             QLatin1String(c.pressed), QLatin1String(c.disabled), QLatin1String(c.disabled_text));
}
const GradientColours STATEMENTS_BUTTON = {"#4f46e5", "#6366f1", "#6366f1", "#818cf8", "#4338ca", "#312e81", "#a5b4fc"};
const GradientColours BATCH_BUTTON = {"#047857", "#059669", "#059669", "#10b981", "#065f46", "#064e3b", "#6ee7b7"};


const QString REFRESH_TEXT = QStringLiteral("🔄 بروزرسانی جدول");
const QString BUSY_TEXT = QStringLiteral("⏳ در حال انجام عملیات...");

// A record's value as the clerk reads it in a question, or `fallback` when it is empty.
QString text_or(const Json& record, const char* key, const QString& fallback) {
    const QString text = core::json_text(record.value(key, Json())).trimmed();
    return text.isEmpty() ? fallback : text;
}

QString what_text(const std::exception& e) { return QString::fromUtf8(e.what()); }

}  // namespace

// ---- ReceptionList

ReceptionList::ReceptionList(RobotGuard* guard, QWidget* parent)
    : QWidget(parent),
      submit([](const Json& id, portal::RobotStop* stop, const RegisterToSiteWorker::Hooks& hooks) {
          portal::SubmitLimits limits;
          limits.on_captcha_wait = hooks.captcha_wait;
          return portal::submit_to_site(id, stop, limits, QString::fromLatin1(portal::STORAGE_FILE),
                                        hooks.detail);
      }),
      guard_(guard) {
    model = new ReceptionTableModel(this);
    proxy = new ReceptionProxyModel(this);
    proxy->setSourceModel(model);
    build_ui();
    refresh(true);
}

ReceptionList::~ReceptionList() {
    // A registration still running when the list goes (the application closing without the
    // guard's question): its browser is stopped and its thread waited for, never destroyed
    // while it runs.
    const QDeadlineTimer deadline(RobotGuard::STOP_WAIT_MS);
    if (register_thread && !register_thread->isFinished()) {
        RobotGuard::stop_and_wait(register_thread, register_stop_.get(), deadline);
    }
    batch->stop_and_wait(deadline);
}

void ReceptionList::build_ui() {
    setLayoutDirection(Qt::RightToLeft);
    setStyleSheet(QString::fromUtf8(RECEPTION_LIST_STYLE));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(12);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("search_card"));
    card->setStyleSheet(QString::fromUtf8(SEARCH_CARD_STYLE));
    auto* card_row = new QHBoxLayout(card);
    card_row->setContentsMargins(10, 4, 10, 4);
    card_row->setSpacing(10);
    auto* icon = new QLabel(QStringLiteral("🔍"), card);
    icon->setStyleSheet(QStringLiteral("border: none; font-size: 14px; color: #94a3b8;"));
    search = new QLineEdit(card);
    search->setObjectName(QStringLiteral("modern_search"));
    search->setPlaceholderText(
        QStringLiteral("جستجو در پذیرش‌ها بر اساس شماره شاسی (VIN) یا نام مشتری..."));
    search->setMinimumHeight(38);
    card_row->addWidget(icon);
    card_row->addWidget(search);
    layout->addWidget(card);

    banner = new OfflineBanner(this);
    layout->addWidget(banner);
    connect(banner, &OfflineBanner::retry_requested, this, [this] { refresh(false); });

    captcha = new CaptchaCountdown(this);
    layout->addWidget(captcha);

    table = new QTableView(this);
    table->setModel(proxy);
    table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSortingEnabled(true);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(42);
    // A whole VIN, date and state at the 1366 px desk; the customer's name takes what is left.
    // The row buttons keep their 320 px while there is room and give some up on a small
    // window (their labels then draw smaller, whole).
    table_columns::Layout columns;
    columns.columns = {
        {ReceptionTableModel::COL_ID, QStringLiteral("99999")},
        {ReceptionTableModel::COL_HERAM, QStringLiteral("9999999")},
        {ReceptionTableModel::COL_KILOMETER,
         core::persian_digits(core::group_thousands(QStringLiteral("999999")))},
        {ReceptionTableModel::COL_DATE,
         ReceptionTableModel::date_text(Json{{"created_at", "2027-12-28 23:59"}})},
        {ReceptionTableModel::COL_STATUS,
         ReceptionTableModel::status_text(Json{{"portal_status", "success"}, {"tracking_code", "0000000"}})}};
    columns.vin_column = ReceptionTableModel::COL_VIN;
    columns.stretch_column = ReceptionTableModel::COL_CUSTOMER;
    columns.giving_column = ACTION_COLUMN;
    columns.giving_width = 320;
    columns.giving_minimum = 3 * 70 + 4 * ActionButtonDelegate::GAP;
    table_columns::fit(table, columns);
    btn_delegate = new ActionButtonDelegate(table);
    btn_delegate->on_register = [this](const QModelIndex& i) { on_register_clicked(i); };
    btn_delegate->on_edit = [this](const QModelIndex& i) { on_edit_clicked(i); };
    btn_delegate->on_delete = [this](const QModelIndex& i) { on_delete_clicked(i); };
    btn_delegate->portal_state = [this](const QModelIndex& i) {
        const auto record = get_reception_from_proxy_index(i);
        return record ? portal_state_of(*record) : ActionButtonDelegate::PortalState::Unknown;
    };
    table->setItemDelegateForColumn(ACTION_COLUMN, btn_delegate);
    // Mileages in Persian digits like the rest of the desk; the cell's value and its editor
    // keep the number as stored.
    table->setItemDelegateForColumn(ReceptionTableModel::COL_KILOMETER,
                                    new PersianDigitsDelegate(true, table));
    // The sheet's print is in the row's context menu: the action column has room for three
    // buttons only.
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        std::unique_ptr<QMenu> menu(row_menu(table->indexAt(at)));
        if (menu) menu->exec(table->viewport()->mapToGlobal(at));
    });
    show_cut_cells_in_tooltips(table);
    empty_note = new EmptyResultNote(table);
    layout->addWidget(table);

    // The batch's progress, under the table while a batch runs.
    batch = new BatchController(
        this, guard_, [this] { return busy_; }, [this](bool b) { set_busy_state(b); }, [this] { refresh(false); });
    connect(batch, &BatchController::captcha_wait, captcha, &CaptchaCountdown::set_seconds_left);
    batch_bar = batch->bar;
    lbl_batch_progress = batch->lbl_progress;
    btn_batch_stop = batch->btn_stop;
    layout->addWidget(batch_bar);

    auto* paging = new QHBoxLayout();
    paging->setContentsMargins(4, 2, 4, 2);
    btn_prev = new QPushButton(QStringLiteral("▶ صفحه قبلی"), this);
    btn_next = new QPushButton(QStringLiteral("صفحه بعدی ◀"), this);
    for (QPushButton* b : {btn_prev, btn_next}) {
        b->setFixedHeight(34);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QString::fromUtf8(PAGE_BUTTON_STYLE));
    }
    lbl_page = new QLabel(QStringLiteral("صفحه 1"), this);
    lbl_page->setObjectName(QStringLiteral("lbl_page_badge"));
    paging->addWidget(btn_prev);
    paging->addStretch();
    paging->addWidget(lbl_page);
    paging->addStretch();
    paging->addWidget(btn_next);
    layout->addLayout(paging);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 4, 0, 0);
    btn_refresh = new QPushButton(REFRESH_TEXT, this);
    btn_statements = new QPushButton(QStringLiteral("📝 ثبت اظهارات مشتری"), this);
    btn_batch = new QPushButton(QStringLiteral("🌐 ثبت گروهی در سایت"), this);
    btn_refresh->setStyleSheet(QString::fromUtf8(REFRESH_BUTTON_STYLE));
    btn_statements->setStyleSheet(gradient_button_style(STATEMENTS_BUTTON));
    btn_batch->setStyleSheet(gradient_button_style(BATCH_BUTTON));
    for (QPushButton* b : {btn_refresh, btn_statements, btn_batch}) {
        b->setFixedHeight(38);
        b->setCursor(Qt::PointingHandCursor);
    }
    buttons->addWidget(btn_refresh);
    buttons->addStretch();
    buttons->addWidget(btn_batch);
    buttons->addWidget(btn_statements);
    layout->addLayout(buttons);

    search_timer = new QTimer(this);
    search_timer->setSingleShot(true);
    search_timer->setInterval(SEARCH_PAUSE_MS);
    connect(search_timer, &QTimer::timeout, this, [this] {
        // The pause ran out inside another backend call's wait (a reply, a worker's report):
        // the search waits until that call has returned rather than running inside it.
        if (http::ui_thread_calls() > 0) {
            search_timer->start();
            return;
        }
        refresh(true);
    });
    connect(search, &QLineEdit::textChanged, this, &ReceptionList::on_search_changed);
    connect(btn_refresh, &QPushButton::clicked, this, [this] { refresh(true); });
    connect(btn_statements, &QPushButton::clicked, this, &ReceptionList::open_statements);
    connect(btn_batch, &QPushButton::clicked, batch, &BatchController::register_pending_on_site);
    connect(btn_next, &QPushButton::clicked, this, &ReceptionList::next_page);
    connect(btn_prev, &QPushButton::clicked, this, &ReceptionList::prev_page);

    keys::find_with(this, search);
    keys::press_with(btn_refresh, keys::REFRESH);
    keys::open_rows_with_enter(table, [this](const QModelIndex& index) { on_edit_clicked(index); });
}

// ---- paging

bool ReceptionList::load_page() {
    // With text in the search box the backend is asked for the matching receptions of all
    // pages; the page filter (the proxy) still narrows what a backend without a search sends.
    const QString wanted = search->text().trimmed();
    bool loaded = false;
    try {
        loaded = model->load_data(current_offset, page_size,
                                  wanted.isEmpty() ? std::nullopt : std::optional<QString>(wanted));
    } catch (const std::exception& e) {
        messages::critical(this, QStringLiteral("خطا"),
                           QStringLiteral("خطا در دریافت اطلاعات پذیرش‌ها:\n") + what_text(e));
        return false;
    } catch (...) {
        messages::critical(this, QStringLiteral("خطا"),
                           QStringLiteral("خطا در دریافت اطلاعات پذیرش‌ها:\nunknown error"));
        return false;
    }
    // A page that could not be loaded is no empty page: the one shown stays, marked.
    banner->set_failed(!loaded);
    // An empty page after a failed load is the page shown before; only an answer is "none".
    if (loaded) empty_note->set_loaded(true);
    if (!loaded) {
        current_offset = model->current_offset;
        return false;
    }
    lbl_page->setText(QStringLiteral("صفحه %1").arg(current_offset / page_size + 1));
    update_pagination_buttons();
    return true;
}

bool ReceptionList::refresh(bool reset) {
    // A load from the first page asks for the search as it stands: nothing is left pending.
    if (reset) {
        current_offset = 0;
        search_timer->stop();
    }
    const bool loaded = load_page();
    // The clerk's own reload shows the first page from its top, where its newest reception
    // stands; a reload after an edit, a delete or a run keeps the clerk's place.
    if (loaded && reset) table->scrollToTop();
    return loaded;
}

void ReceptionList::update_pagination_buttons() {
    // While a registration runs the page buttons stay locked, whatever reloads the page.
    btn_prev->setEnabled(!busy_ && current_offset >= page_size);
    btn_next->setEnabled(!busy_ && model->rowCount() >= page_size);
}

void ReceptionList::next_page() {
    current_offset += page_size;
    bool loaded = refresh(false);
    // A full page promised more; when nothing followed, step back to the page that was shown.
    if (model->rowCount() == 0 && current_offset >= page_size) {
        current_offset -= page_size;
        loaded = refresh(false);
    }
    // Another page is shown from its top.
    if (loaded) table->scrollToTop();
}

void ReceptionList::prev_page() {
    if (current_offset < page_size) return;
    current_offset -= page_size;
    if (refresh(false)) table->scrollToTop();
}

void ReceptionList::on_search_changed(const QString& text) {
    // The rows on screen narrow at once; the backend is asked when the typing pauses, and an
    // emptied box goes back to the whole list's first page at once.
    proxy->set_filter(text);
    if (text.trimmed().isEmpty())
        refresh(true);
    else
        search_timer->start();
}

// ---- rows

std::optional<Json> ReceptionList::get_reception_from_proxy_index(const QModelIndex& index) const {
    if (!index.isValid()) return std::nullopt;
    const QModelIndex source = proxy->mapToSource(index);
    if (!source.isValid()) return std::nullopt;
    const int row = source.row();
    if (row < 0 || row >= static_cast<int>(model->records().size())) return std::nullopt;
    return model->records()[static_cast<size_t>(row)];
}

std::optional<Json> ReceptionList::get_selected_reception() const {
    const QModelIndexList rows = table->selectionModel() ? table->selectionModel()->selectedRows() : QModelIndexList();
    if (rows.isEmpty()) return std::nullopt;
    return get_reception_from_proxy_index(rows.first());
}

std::optional<Json> ReceptionList::normalize_reception_response(const Json& response) {
    if (response.is_object()) return response;
    if (response.is_array() && (response.size() == 2 || response.size() == 3)) {
        const Json& success = response.front();
        const Json& payload = response.back();
        if (success.is_boolean() && success.get<bool>() && payload.is_object()) return payload;
    }
    return std::nullopt;
}

std::optional<Json> ReceptionList::normalize_reception_response(const std::optional<Json>& response) {
    if (!response) return std::nullopt;
    return normalize_reception_response(*response);
}

ActionButtonDelegate::PortalState ReceptionList::portal_state_of(const Json& record) {
    return ActionButtonDelegate::state_of(record);
}

std::optional<std::pair<Json, Json>> ReceptionList::row_for_action(const QModelIndex& index) {
    const auto record = get_reception_from_proxy_index(index);
    if (!record) {
        messages::warning(this, QStringLiteral("خطا"), QStringLiteral("ردیف معتبر نیست."));
        return std::nullopt;
    }
    const Json id = record->is_object() ? record->value("id", Json()) : Json();
    if (core::json_is_blank(id)) {
        messages::warning(this, QStringLiteral("خطا"), QStringLiteral("شناسه پذیرش معتبر نیست."));
        return std::nullopt;
    }
    return std::make_pair(*record, id);
}

// ---- register

void ReceptionList::on_register_clicked(const QModelIndex& index) {
    const auto row = row_for_action(index);
    if (!row) return;
    const auto& [record, id] = *row;
    const QString vin = text_or(record, "vin", QStringLiteral("نامشخص"));
    QString question;
    const auto state = portal_state_of(record);
    if (state == ActionButtonDelegate::PortalState::Registered) {
        question = QStringLiteral("این خودرو قبلاً در سایت ثبت شده است.\nکد رهگیری: %1\n\n"
                                  "آیا می‌خواهید آن را دوباره در سایت ثبت کنید؟\n\nVIN: %2")
                       .arg(text_or(record, "tracking_code", QStringLiteral("نامشخص")), vin);
    } else if (state == ActionButtonDelegate::PortalState::Uncertain) {
        // The robot could not read the portal's answer to its last try: the car may be there.
        question = portal::uncertain_question_lead(text_or(record, "updated_at", QStringLiteral("نامشخص"))) +
                   QStringLiteral("VIN: ") + vin;
    } else if (state == ActionButtonDelegate::PortalState::Failed) {
        const QString error = text_or(record, "error_message", QString());
        question = QStringLiteral("ثبت قبلی این خودرو در سایت ناموفق بود.") +
                   (error.isEmpty() ? QString() : QStringLiteral("\nپیام سایت: ") + error) +
                   QStringLiteral("\n\nآیا از ثبت دوباره خودروی زیر در سایت مطمئن هستید؟\n\nVIN: ") + vin;
    } else {
        question = QStringLiteral("آیا از ثبت خودروی زیر در سایت مطمئن هستید؟\n\nVIN: ") + vin;
    }
    const auto answer = messages::question(this, QStringLiteral("تایید ثبت در سایت"), question,
                                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    start_register_thread(id);
}

void ReceptionList::start_register_thread(const Json& reception_id) {
    set_busy_state(true);
    register_stop_ = std::make_shared<portal::RobotStop>();
    auto* worker = new RegisterToSiteWorker(reception_id, submit, register_stop_);
    register_worker = worker;
    const QString what = QStringLiteral("ثبت پذیرش %1 در سایت").arg(core::json_text(reception_id));
    register_thread = worker->start(this, guard_, what, [this, worker](QThread* thread) {
        // The report waits for the end of any backend call the desk is inside.
        connect(worker, &RobotWorker::captcha_wait, captcha, &CaptchaCountdown::set_seconds_left);
        connect(worker, &RegisterToSiteWorker::finished, this,
                [this](const QString& status, const QString& shot, const portal::RegistrationDetail& detail) {
                    report_gate::deliver(
                        this, [this, status, shot, detail] { on_register_finished(status, shot, detail); });
                });
        connect(worker, &RegisterToSiteWorker::failed, this, [this](const QString& message) {
            report_gate::deliver(this, [this, message] { on_register_failed(message); });
        });
        // A registration started after this one may already run when this thread's end
        // arrives: only this thread's own end forgets the list's run.
        connect(thread, &QThread::finished, this, [this, thread] {
            report_gate::deliver(this, [this, thread] {
                if (!register_thread || register_thread == thread) cleanup_register_thread();
            });
        });
    });
}

// A run the clerk stopped by closing the application ends without a report.
bool ReceptionList::stopped_by_close() const { return register_stop_ && register_stop_->stop_requested(); }

void ReceptionList::on_register_finished(const QString& status, const QString& screenshot,
                                         const portal::RegistrationDetail& detail) {
    set_busy_state(false);
    if (stopped_by_close()) return;
    if (status == QStringLiteral("SUCCESS")) {
        messages::information(this, QStringLiteral("موفق"),
                              QStringLiteral("اطلاعات خودرو با موفقیت در سایت ثبت شد.") +
                                  portal::tracking_code_line(detail.tracking_code));
        refresh(false);
        return;
    }
    const QString extra = screenshot.isEmpty() ? QString() : QStringLiteral("\n\nتصویر خطا:\n") + screenshot;
    // The clerk reads what happened in Persian; the word stays beside it for whoever supports the desk.
    // The portal's own words after a refusal come once, under the sentence.
    const portal::ClerkBox box = portal::unsuccessful_registration_box(
        status, detail, QStringLiteral("خطا در ثبت سایت"), QStringLiteral("وضعیت عملیات: "), extra);
    messages::warning(this, box.title, box.text);
    // The row as the backend now knows it: an uncertain ending's button asks to look first.
    refresh(false);
}

void ReceptionList::on_register_failed(const QString& message) {
    set_busy_state(false);
    if (stopped_by_close()) return;
    messages::critical(this, QStringLiteral("خطای سیستم"), QStringLiteral("خطا هنگام ثبت در سایت:\n") + message);
}

void ReceptionList::cleanup_register_thread() {
    register_thread = nullptr;
    register_worker = nullptr;
    register_stop_.reset();
}

void ReceptionList::set_busy_state(bool busy) {
    busy_ = busy;
    btn_refresh->setEnabled(!busy);
    btn_statements->setEnabled(!busy);
    btn_batch->setEnabled(!busy);
    update_pagination_buttons();
    // The disabled table also blocks the row buttons and the mileage editing, so a second
    // registration cannot start. The search box stays usable.
    table->setEnabled(!busy);
    btn_refresh->setText(busy ? BUSY_TEXT : REFRESH_TEXT);
}

// ---- the sheet

QMenu* ReceptionList::row_menu(const QModelIndex& index) {
    if (!index.isValid() || index.column() == ACTION_COLUMN) return nullptr;
    auto* menu = new QMenu(table);
    menu->setLayoutDirection(Qt::RightToLeft);
    QAction* print = menu->addAction(QString::fromUtf8(sheet_printing::PRINT_BUTTON_TEXT));
    print->setObjectName(QStringLiteral("act_print_sheet"));
    const QPersistentModelIndex row(index);
    connect(print, &QAction::triggered, this, [this, row] { on_print_clicked(row); });
    return menu;
}

void ReceptionList::on_print_clicked(const QModelIndex& index) {
    const auto row = row_for_action(index);
    if (!row) return;
    messages::critical_on_error(this, QStringLiteral("خطای سیستم"), QString(),
                                [this, id = row->second] { sheet_printing::print_stored_reception(this, id); });
}

// ---- edit, delete, statements

void ReceptionList::on_edit_clicked(const QModelIndex& index) {
    const auto row = row_for_action(index);
    if (!row) return;
    const Json id = row->second;
    std::optional<Json> record;
    try {
        record = normalize_reception_response(api::get_reception_by_id(id));
    } catch (const std::exception& e) {
        messages::critical(this, QStringLiteral("خطا"), QStringLiteral("خطا در دریافت اطلاعات پذیرش:\n") + what_text(e));
        return;
    }
    if (!record) {
        messages::warning(this, QStringLiteral("خطا"), QStringLiteral("اطلاعات پذیرش از سرور دریافت نشد."));
        return;
    }
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("ویرایش پذیرش %1").arg(core::json_text(id)));
    screen_fit::fit_dialog(&dialog, QSize(920, 680));
    auto* form = new ReceptionForm(*record, &dialog);
    hold_in_dialog(dialog, form);
    connect(form, &ReceptionForm::data_saved, this, [this] { refresh(false); });
    connect(form, &ReceptionForm::data_saved, &dialog, &QDialog::accept);
    dialog.exec();
}

void ReceptionList::on_delete_clicked(const QModelIndex& index) {
    const auto row = row_for_action(index);
    if (!row) return;
    const auto& [record, id] = *row;
    QString heram = text_or(record, "heram_number", QStringLiteral("ثبت نشده"));
    if (heram == QStringLiteral("0") || core::json_is_blank(record.value("heram_number", Json()))) {
        heram = QStringLiteral("ثبت نشده");
    }
    const QString question = QStringLiteral("آیا از حذف این پذیرش مطمئن هستید؟\n\nشناسه: %1\nشماره هرم: %2\nمشتری: %3\nVIN: %4")
                                 .arg(core::json_text(id), heram,
                                      text_or(record, "customer_name", QStringLiteral("نامشخص")),
                                      text_or(record, "vin", QStringLiteral("نامشخص")));
    const auto answer = messages::question(this, QStringLiteral("حذف پذیرش"), question,
                                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    api::Pair result;
    try {
        result = api::delete_reception(id);
    } catch (const std::exception& e) {
        messages::critical(this, QStringLiteral("خطا"), QStringLiteral("خطا هنگام حذف پذیرش:\n") + what_text(e));
        return;
    }
    if (!result.success) {
        messages::critical(this, QStringLiteral("خطا"), result.message);
        return;
    }
    messages::information(this, QStringLiteral("حذف موفق"), result.message);
    // The last row of a page gone: show the page before it.
    if (load_page() && model->rowCount() == 0 && current_offset >= page_size) {
        current_offset -= page_size;
        refresh(false);
    }
}

void ReceptionList::open_statements() {
    const auto record = get_selected_reception();
    if (!record) {
        messages::warning(this, QStringLiteral("هشدار"), QStringLiteral("ابتدا یک پذیرش را انتخاب کنید."));
        return;
    }
    const Json id = record->is_object() ? record->value("id", Json()) : Json();
    if (core::json_is_blank(id)) {
        messages::warning(this, QStringLiteral("خطا"), QStringLiteral("شناسه پذیرش معتبر نیست."));
        return;
    }
    StatementsDialog dialog(id);
    dialog.setLayoutDirection(Qt::RightToLeft);
    dialog.exec();
}
