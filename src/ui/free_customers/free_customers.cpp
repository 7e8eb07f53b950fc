#include "ui/free_customers/free_customers.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>
#include <exception>

#include "core/jalali.h"
#include "core/log.h"
#include "core/text.h"
#include "models/free_customer_proxy_model.h"
#include "models/free_customer_table_model.h"
#include "services/free_customer_api.h"
#include "services/portal/free_customer_submission.h"
#include "services/portal/outcome.h"
#include "ui/free_customers/free_customer_edit_form.h"
#include "ui/free_customers/free_customer_statements_dialog.h"
#include "ui/robot/report_gate.h"
#include "ui/shell/keys.h"
#include "ui/shell/messages.h"
#include "ui/widgets/captcha_countdown.h"
#include "ui/widgets/cut_cell_tips.h"
#include "ui/widgets/empty_result.h"
#include "ui/widgets/offline_banner.h"
#include "ui/widgets/table_columns.h"
#include "ui/widgets/wrap_button.h"

const char* const FreeCustomersWidget::FREE_CUSTOMERS_STYLE = R"css(
QTableView {
    background-color: #0f172a;
    alternate-background-color: #162032;
    border: 1px solid #334155;
    border-radius: 10px;
    gridline-color: #1e293b;
    color: #f1f5f9;
    selection-background-color: #1d4ed8;
    selection-color: #ffffff;
    outline: none;
    font-size: 13px;
}
QTableView::item {
    padding: 8px 10px;
    border-bottom: 1px solid #1e293b;
}
QTableView::item:hover {
    background-color: #1e293b;
}
QTableView::item:selected {
    background-color: #1d4ed8;
    color: #ffffff;
}
QHeaderView::section {
    background-color: #1e293b;
    color: #94a3b8;
    font-size: 12px;
    font-weight: bold;
    padding: 10px 8px;
    border: none;
    border-bottom: 2px solid #0ea5e9;
    border-left: 1px solid #334155;
}
QLineEdit {
    background-color: #0f172a;
    color: #f8fafc;
    border: 1px solid #334155;
    border-radius: 8px;
    padding: 6px 12px;
    font-size: 13px;
}
QLineEdit:focus {
    border: 1px solid #38bdf8;
}
QLabel#lbl_result_count {
    color: #94a3b8;
    font-size: 12px;
    font-weight: bold;
    padding: 0px 6px;
}
QPushButton#btn_delete_customer {
    background-color: #dc3545;
    color: white;
    font-size: 12px;
    font-weight: bold;
    border: none;
    border-radius: 8px;
    padding: 6px 14px;
}
QPushButton#btn_delete_customer:hover { background-color: #c82333; }
QPushButton#btn_refresh {
    background-color: #334155;
    color: #f1f5f9;
    font-size: 12px;
    font-weight: 600;
    border: 1px solid #475569;
    border-radius: 8px;
    padding: 6px 16px;
}
QPushButton#btn_refresh:hover { background-color: #475569; }
QPushButton#btn_edit_km {
    background-color: #475569;
    color: #f1f5f9;
    font-size: 12px;
    font-weight: 600;
    border: 1px solid #64748b;
    border-radius: 8px;
    padding: 6px 16px;
}
QPushButton#btn_edit_km:hover { background-color: #64748b; }
QPushButton#btn_submit_site {
    background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 1, stop: 0 #d97706, stop: 1 #f59e0b);
    color: #ffffff;
    font-size: 12px;
    font-weight: bold;
    border: none;
    border-radius: 8px;
    padding: 6px 16px;
}
QPushButton#btn_submit_site:hover { background: #f59e0b; }
QPushButton#btn_submit_site:disabled { background: #475569; color: #cbd5e1; }
QPushButton#btn_submit_site[registered="true"] { background: #334155; color: #94a3b8; }
QPushButton#btn_statements {
    background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 1, stop: 0 #0284c7, stop: 1 #0ea5e9);
    color: white;
    font-size: 12px;
    font-weight: bold;
    border: none;
    border-radius: 8px;
    padding: 6px 16px;
}
QPushButton#btn_statements:hover { background: #0ea5e9; }
QPushButton#btn_edit_customer {
    background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 1, stop: 0 #059669, stop: 1 #10b981);
    color: white;
    font-size: 12px;
    font-weight: bold;
    border: none;
    border-radius: 8px;
    padding: 6px 20px;
}
QPushButton#btn_edit_customer:hover { background: #10b981; }
QPushButton#btn_new_customer {
    background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 1, stop: 0 #4f46e5, stop: 1 #6366f1);
    color: white;
    font-size: 12px;
    font-weight: bold;
    border: none;
    border-radius: 8px;
    padding: 6px 16px;
}
QPushButton#btn_new_customer:hover { background: #6366f1; }
)css";

namespace {

const QString kSelectFirst = QStringLiteral("لطفاً ابتدا یک مشتری را از جدول انتخاب کنید.");

// The first member of the record that holds something (null, empty text and zero count as
// nothing), as text; `fallback` when none does.
QString first_text(const Json& record, std::initializer_list<const char*> keys, const QString& fallback) {
    for (const char* key : keys) {
        auto it = record.find(key);
        if (it == record.end() || core::json_is_blank(*it) || it->is_boolean()) continue;
        const QString text = core::json_text(*it).trimmed();
        if (!text.isEmpty()) return text;
    }
    return fallback;
}

QPushButton* make_button(const QString& text, const char* object_name, QWidget* parent) {
    // Seven buttons share the bar: on a small window their texts go on two lines, whole.
    auto* b = new WrapButton(text, parent);
    b->setObjectName(QString::fromLatin1(object_name));
    b->setMinimumHeight(38);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

RegisterFreeCustomerWorker::RegisterFreeCustomerWorker(const Json& id, std::shared_ptr<portal::RobotStop> stop)
    : RobotWorker(std::move(stop)), free_customer_id(id) {}

void RegisterFreeCustomerWorker::steps() {
    portal::RegistrationDetail detail;
    const auto [status, screenshot] =
        portal::submit_free_customer_to_site(free_customer_id, stop(), &detail, captcha_reporter());
    emit finished(status, screenshot.value_or(QString()), detail_for_desk(status, detail));
}

// ---------------------------------------------------------------------------------------------

FreeCustomersWidget::FreeCustomersWidget(FreeCustomerAPI* api_client, RobotGuard* guard, QWidget* parent)
    : QWidget(parent), api(api_client), guard_(guard) {
    setStyleSheet(QString::fromUtf8(FREE_CUSTOMERS_STYLE));
    build_ui();
}

FreeCustomersWidget::~FreeCustomersWidget() {
    // A registration still running when the view goes (the desk closing without the guard's
    // question): its browser is stopped and its thread waited for, never destroyed while it
    // runs; one that will not end in time is let go and deletes itself when it ends.
    if (register_thread && !register_thread->isFinished())
        RobotGuard::stop_and_wait(register_thread, register_stop_.get(), QDeadlineTimer(RobotGuard::STOP_WAIT_MS));
}

QString FreeCustomersWidget::submit_button_text() { return QStringLiteral("🌐 ثبت در سایت MVM"); }

QString FreeCustomersWidget::registered_button_text() { return QStringLiteral("✅ ثبت شده"); }

bool FreeCustomersWidget::is_registered(const Json& record) {
    return portal::registration_state(record) == portal::RegistrationState::Registered;
}

std::optional<Json> FreeCustomersWidget::selected_record() const {
    const QModelIndexList rows = table->selectionModel() ? table->selectionModel()->selectedRows() : QModelIndexList();
    if (rows.isEmpty()) return std::nullopt;
    return model->get_row_data(proxy_model->mapToSource(rows.first()).row());
}

void FreeCustomersWidget::update_submit_button() {
    if (!btn_submit_site->isEnabled()) return;  // a registration at work keeps its text
    const auto record = selected_record();
    const bool registered = record && is_registered(*record);
    btn_submit_site->setText(registered ? registered_button_text() : submit_button_text());
    // A registered file's button is muted, as the reception list's is.
    btn_submit_site->setProperty("registered", registered);
    btn_submit_site->style()->unpolish(btn_submit_site);
    btn_submit_site->style()->polish(btn_submit_site);
}

void FreeCustomersWidget::build_ui() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(12);

    auto* bar = new QHBoxLayout();
    bar->setSpacing(10);
    btn_delete = make_button(QStringLiteral("🗑️ حذف مشتری آزاد"), "btn_delete_customer", this);
    btn_refresh = make_button(QStringLiteral("🔄 به‌روزرسانی لیست"), "btn_refresh", this);
    btn_edit_km = make_button(QStringLiteral("⏱️ ویرایش کیلومتر"), "btn_edit_km", this);
    btn_submit_site = make_button(submit_button_text(), "btn_submit_site", this);
    btn_statements = make_button(QStringLiteral("📋 بررسی و ثبت اظهارات"), "btn_statements", this);
    btn_edit_customer =
        make_button(QStringLiteral("✏️ ویرایش اطلاعات مشتری آزاد"), "btn_edit_customer", this);
    bar->addWidget(btn_delete);
    bar->addWidget(btn_refresh);
    bar->addWidget(btn_edit_km);
    bar->addWidget(btn_submit_site);
    bar->addStretch();
    bar->addWidget(btn_statements);
    bar->addWidget(btn_edit_customer);
    btn_new_customer = make_button(QStringLiteral("➕ مشتری آزاد جدید"), "btn_new_customer", this);
    bar->addWidget(btn_new_customer);
    layout->addLayout(bar);

    auto* search_row = new QHBoxLayout();
    search_row->setSpacing(10);
    auto* lbl_search = new QLabel(QStringLiteral("🔍 جستجو:"), this);
    txt_search = new QLineEdit(this);
    txt_search->setObjectName(QStringLiteral("txt_search"));
    txt_search->setPlaceholderText(QStringLiteral(
        "🔍 جستجو (شناسه، شماره شاسی، نام مشتری، موبایل، کد هرم، توضیحات...)"));
    txt_search->setClearButtonEnabled(true);
    txt_search->setFixedHeight(38);
    lbl_result_count = new QLabel(this);
    lbl_result_count->setObjectName(QStringLiteral("lbl_result_count"));
    search_row->addWidget(lbl_search);
    search_row->addWidget(txt_search, 1);
    search_row->addWidget(lbl_result_count);
    layout->addLayout(search_row);

    banner = new OfflineBanner(this);
    layout->addWidget(banner);
    connect(banner, &OfflineBanner::retry_requested, this, &FreeCustomersWidget::refresh);

    captcha = new CaptchaCountdown(this);
    layout->addWidget(captcha);

    model = new FreeCustomerTableModel(this);
    proxy_model = new FreeCustomerProxyModel(this);
    proxy_model->setSourceModel(model);
    table = new QTableView(this);
    table->setModel(proxy_model);
    show_cut_cells_in_tooltips(table);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(40);
    // The widths come from sample texts, not from the rows, so typing a search over a long
    // list costs no more than the filter itself; a whole VIN at the 1366 px desk, the name
    // taking what is left.
    table_columns::Layout columns;
    columns.columns = {
        {FreeCustomerTableModel::ColId, QStringLiteral("99999")},
        {FreeCustomerTableModel::ColMobile, QStringLiteral("09999999999")},
        {FreeCustomerTableModel::ColFuel, core::persian_digits(QStringLiteral("100")) + QStringLiteral("٪")},
        {FreeCustomerTableModel::ColKilometer,
         core::persian_digits(core::group_thousands(QStringLiteral("999999"))) + QStringLiteral(" کیلومتر")},
        {FreeCustomerTableModel::ColCreated,
         core::jalali_display(QStringLiteral("2027-12-28 23:59")).value_or(QString())}};
    columns.vin_column = FreeCustomerTableModel::ColVin;
    columns.stretch_column = FreeCustomerTableModel::ColName;
    table_columns::fit(table, columns);
    table->setSortingEnabled(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    empty_note = new EmptyResultNote(table);
    layout->addWidget(table, 1);

    connect(txt_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        proxy_model->set_filter_query(text);
        _update_result_count();
    });
    connect(model, &QAbstractItemModel::dataChanged, this, &FreeCustomersWidget::_update_result_count);
    connect(model, &QAbstractItemModel::modelReset, this, &FreeCustomersWidget::_update_result_count);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FreeCustomersWidget::update_submit_button);
    connect(model, &QAbstractItemModel::modelReset, this, &FreeCustomersWidget::update_submit_button);
    connect(model, &QAbstractItemModel::dataChanged, this, &FreeCustomersWidget::update_submit_button);
    connect(table, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (!index.isValid()) return;
        edit_customer(proxy_model->mapToSource(index).row());
    });

    connect(btn_delete, &QPushButton::clicked, this, &FreeCustomersWidget::delete_selected_customer);
    connect(btn_new_customer, &QPushButton::clicked, this, &FreeCustomersWidget::create_customer);
    connect(btn_refresh, &QPushButton::clicked, this, &FreeCustomersWidget::refresh);
    connect(btn_edit_km, &QPushButton::clicked, this, &FreeCustomersWidget::edit_mileage_quick);
    connect(btn_submit_site, &QPushButton::clicked, this, &FreeCustomersWidget::submit_selected_to_site);
    connect(btn_statements, &QPushButton::clicked, this, &FreeCustomersWidget::open_statements);
    connect(btn_edit_customer, &QPushButton::clicked, this, &FreeCustomersWidget::edit_selected_customer);

    keys::find_with(this, txt_search);
    keys::press_with(btn_refresh, keys::REFRESH);
    keys::open_rows_with_enter(
        table, [this](const QModelIndex& index) { edit_customer(proxy_model->mapToSource(index).row()); });
    keys::show_in_tooltip(btn_edit_customer, keys::OPEN_ROW);
}

void FreeCustomersWidget::refresh() { load_data(); }

void FreeCustomersWidget::load_data() {
    // A load begun while this one waits for its reply is newer: its list stands.
    const quint64 generation = ++load_generation_;
    try {
        const std::optional<api::RecordList> loaded = api->fetch_all();
        if (generation != load_generation_) return;
        // A list that could not be loaded is no empty list: what was shown stays, marked.
        banner->set_failed(!loaded);
        if (!loaded) return;
        const api::RecordList& rows = *loaded;
        Json list = Json::array();
        for (const Json& row : rows) list.push_back(row);
        model->set_data(list);
        proxy_model->set_filter_query(txt_search->text());
        _update_result_count();
        empty_note->set_loaded(true);
    } catch (const std::exception& e) {
        if (generation != load_generation_) return;
        logging::error_with_trace(QStringLiteral("Error loading customers list: %1").arg(QString::fromUtf8(e.what())),
                                  e);
        messages::critical(this, QStringLiteral("خطا"),
                           QStringLiteral("خطا در دریافت لیست مشتریان آزاد: %1").arg(QString::fromUtf8(e.what())));
    }
}

void FreeCustomersWidget::_update_result_count() {
    const int visible = proxy_model->rowCount();
    const int total = model->rowCount();
    if (visible == total)
        lbl_result_count->setText(QStringLiteral("(%1 رکورد)").arg(total));
    else
        lbl_result_count->setText(QStringLiteral("(%1 از %2 رکورد)").arg(visible).arg(total));
}

std::optional<Json> FreeCustomersWidget::_get_selected_customer() {
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        messages::warning(this, QStringLiteral("اخطار"), kSelectFirst);
        return std::nullopt;
    }
    const int source_row = proxy_model->mapToSource(rows.first()).row();
    auto record = model->get_row_data(source_row);
    if (!record) messages::warning(this, QStringLiteral("اخطار"), kSelectFirst);
    return record;
}

// ---- portal registration

void FreeCustomersWidget::submit_selected_to_site() {
    const auto record = _get_selected_customer();
    if (!record) return;
    const Json id = record->value("id", Json(nullptr));
    const QString vin = first_text(*record, {"vin"}, QStringLiteral("نامشخص"));
    const QString name = first_text(*record, {"customer_name", "full_name"}, QStringLiteral("نامشخص"));
    // A file the portal already has, or may have (its last try uncertain): registering it
    // again takes the clerk's explicit yes.
    const portal::RegistrationState state = portal::registration_state(*record);
    const QString lead =
        state == portal::RegistrationState::Registered
            ? QStringLiteral(
                  "این پرونده قبلاً در سایت ثبت شده است.\nکد رهگیری: %1\n\n"
                  "آیا می‌خواهید آن را دوباره در سایت ثبت کنید؟\n\n")
                  .arg(first_text(*record, {"tracking_code"}, QStringLiteral("نامشخص")))
        : state == portal::RegistrationState::Uncertain
            ? portal::uncertain_question_lead(first_text(*record, {"updated_at"}, QStringLiteral("نامشخص")))
            : QStringLiteral("آیا از ثبت مشتری زیر در سایت خدمات پس از فروش مطمئن هستید؟\n\n");
    const auto answer = messages::question(
        this, QStringLiteral("تأیید ثبت در سایت"),
        lead + QStringLiteral("👤 نام مشتری: %1\n🚗 شماره شاسی (VIN): %2").arg(name, vin),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    start_register_to_site(id);
}

void FreeCustomersWidget::set_submit_running(bool running) {
    btn_submit_site->setEnabled(!running);
    btn_submit_site->setText(running ? QStringLiteral("⏳ در حال ثبت در سایت...") : submit_button_text());
    if (!running) update_submit_button();
}

void FreeCustomersWidget::start_register_to_site(const Json& customer_id) {
    set_submit_running(true);
    register_stop_ = std::make_shared<portal::RobotStop>();
    auto* worker = new RegisterFreeCustomerWorker(customer_id, register_stop_);
    register_worker = worker;
    // The worker ends its thread after reporting; worker and thread delete themselves then.
    const QString what = QStringLiteral("ثبت مشتری آزاد %1 در سایت").arg(core::json_text(customer_id));
    register_thread = worker->start(this, guard_, what, [this, worker](QThread*) {
        // The report waits for the end of any backend call the desk is inside.
        connect(worker, &RobotWorker::captcha_wait, captcha, &CaptchaCountdown::set_seconds_left);
        connect(worker, &RegisterFreeCustomerWorker::finished, this,
                [this](const QString& status, const QString& shot, const portal::RegistrationDetail& detail) {
                    report_gate::deliver(
                        this, [this, status, shot, detail] { _on_register_finished(status, shot, detail); });
                });
        connect(worker, &RegisterFreeCustomerWorker::failed, this, [this](const QString& message) {
            report_gate::deliver(this, [this, message] { _on_register_failed(message); });
        });
    });
}

void FreeCustomersWidget::_on_register_finished(const QString& status, const QString&,
                                                const portal::RegistrationDetail& detail) {
    set_submit_running(false);
    // A run the clerk ended by closing the desk ends without a box.
    if (register_stop_ && register_stop_->stop_requested()) return;
    if (status.startsWith(QStringLiteral("SUCCESS"))) {
        messages::information(this, QStringLiteral("موفقیت"),
                              QStringLiteral("عملیات با موفقیت انجام شد:\n") + status +
                                  portal::tracking_code_line(detail.tracking_code));
    } else {
        const portal::ClerkBox box = portal::unsuccessful_registration_box(
            status, detail, QStringLiteral("گزارش ثبت"), QStringLiteral("نتیجه عملیات:\n"));
        messages::warning(this, box.title, box.text);
    }
    // The file as the backend now knows it (registered, or its last try uncertain).
    load_data();
}

void FreeCustomersWidget::_on_register_failed(const QString& message) {
    set_submit_running(false);
    if (register_stop_ && register_stop_->stop_requested()) return;
    messages::critical(this, QStringLiteral("خطا در اجرای ربات"),
                       QStringLiteral("خطای پیش‌بینی نشده:\n") + message);
}

// ---- statements, mileage, edit, delete

void FreeCustomersWidget::open_statements() {
    const auto record = _get_selected_customer();
    if (!record) return;
    const Json id = record->value("id", Json(nullptr));
    const QString name = first_text(*record, {"full_name", "customer_name"}, QStringLiteral("نامشخص"));
    FreeCustomerStatementsDialog dialog(id, name, api, this);
    dialog.exec();
}

void FreeCustomersWidget::edit_mileage_quick() {
    const auto record = _get_selected_customer();
    if (!record) return;
    const Json id = record->value("id", Json(nullptr));
    const Json mileage = FreeCustomerTableModel::mileage_of(*record);
    const QString current = core::json_is_blank(mileage) ? QString() : core::json_text(mileage).trimmed();
    const QString name = first_text(*record, {"full_name", "customer_name"}, QStringLiteral("مشتری"));
    bool ok = false;
    const QString typed =
        messages::get_text(this, QStringLiteral("ویرایش سریع کیلومتر"),
                           QStringLiteral("کیلومتر جدید برای «%1» را وارد کنید:").arg(name), current, &ok);
    if (!ok || typed.trimmed().isEmpty()) return;
    // Taken as the list shows it: digits of the three scripts, grouped or not, with the unit.
    QString plain = typed.trimmed();
    if (plain.endsWith(QStringLiteral("کیلومتر")))
        plain = plain.chopped(QStringLiteral("کیلومتر").size()).trimmed();
    const auto number = core::read_whole_number(plain, /*group_separators=*/true);
    if (!number) {
        messages::warning(
            this, QStringLiteral("خطا"),
            QStringLiteral("لطفاً کیلومتر را به صورت یک عدد صحیح وارد کنید (مثلاً ۱۸۵۰۰ یا ۱۸,۵۰۰)."));
        return;
    }
    try {
        const api::Pair result = api->update_kilometer(id, Json(*number));
        if (result.success) {
            messages::information(this, QStringLiteral("موفق"),
                                  result.message.isEmpty() ? QStringLiteral("کیلومتر با موفقیت بروزرسانی شد.")
                                                           : result.message);
            load_data();
        } else {
            messages::critical(this, QStringLiteral("خطا"),
                               result.message.isEmpty() ? QStringLiteral("خطایی در ثبت کیلومتر رخ داد.")
                                                        : result.message);
        }
    } catch (const std::exception& e) {
        messages::critical(this, QStringLiteral("خطا"),
                           QStringLiteral("خطا در ارتباط با سرور: %1").arg(QString::fromUtf8(e.what())));
    }
}

void FreeCustomersWidget::edit_selected_customer() {
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        messages::warning(this, QStringLiteral("اخطار"), kSelectFirst);
        return;
    }
    edit_customer(proxy_model->mapToSource(rows.first()).row());
}

void FreeCustomersWidget::edit_customer(int model_row) {
    const auto record = model->get_row_data(model_row);
    if (!record) {
        messages::warning(this, QStringLiteral("خطا"), QStringLiteral("سطر انتخاب شده نامعتبر است."));
        return;
    }
    auto id = record->find("id");
    if (id == record->end() || core::json_is_empty(*id)) {
        messages::warning(this, QStringLiteral("خطا"), QStringLiteral("شناسه رکورد مشتری یافت نشد."));
        return;
    }
    try {
        Json full = api->get_by_id(*id);
        if (!full.is_object() || full.empty()) full = *record;
        FreeCustomerEditForm form(full, this, api);
        connect(&form, &FreeCustomerEditForm::data_saved, this, &FreeCustomersWidget::load_data);
        form.exec();
    } catch (const std::exception& e) {
        const QString error = QString::fromUtf8(e.what());
        logging::error_with_trace(QStringLiteral("Error opening FreeCustomerEditForm: %1").arg(error), e);
        messages::critical(this, QStringLiteral("خطای سیستم"),
                           QStringLiteral("خطا در باز کردن فرم ویرایش:\n") + error);
    }
}

void FreeCustomersWidget::create_customer() {
    messages::critical_on_error(
        this, QStringLiteral("خطای سیستم"), QStringLiteral("خطا در باز کردن فرم:\n"), [this] {
            auto form = FreeCustomerEditForm::for_new_customer(this, api);
            connect(form.get(), &FreeCustomerEditForm::data_saved, this, &FreeCustomersWidget::load_data);
            form->exec();
        });
}

void FreeCustomersWidget::delete_selected_customer() {
    const auto record = _get_selected_customer();
    if (!record) return;
    const Json id = record->value("id", Json(nullptr));
    const QString name = first_text(*record, {"full_name", "customer_name"}, QStringLiteral("مشتری"));
    const QString vin = first_text(*record, {"vin"}, QStringLiteral("نامشخص"));
    const auto answer = messages::question(
        this, QStringLiteral("تایید حذف"),
        QStringLiteral("آیا از حذف مشتری آزاد «%1» با شماره شاسی:\n%2\nمطمئن هستید؟\n\n"
                       "(تمام اظهارات و سوابق وابسته نیز حذف خواهند شد)")
            .arg(name, vin),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    try {
        const api::Pair result = api->delete_customer(id);
        if (result.success) {
            messages::information(this, QStringLiteral("موفق"), result.message);
            load_data();
        } else {
            messages::critical(this, QStringLiteral("خطا"), result.message);
        }
    } catch (const std::exception& e) {
        messages::critical(this, QStringLiteral("خطا"),
                           QStringLiteral("خطا در اجرای عملیات حذف: %1").arg(QString::fromUtf8(e.what())));
    }
}
