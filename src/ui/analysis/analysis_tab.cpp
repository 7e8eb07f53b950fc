#include "ui/analysis/analysis_tab.h"

#include <QDeadlineTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/text.h"
#include "services/api_client.h"
#include "services/portal/robot_stop.h"
#include "services/reception_record.h"
#include "ui/robot/report_gate.h"
#include "ui/robot/robot_guard.h"
#include "ui/shell/keys.h"
#include "ui/shell/messages.h"
#include "ui/widgets/captcha_countdown.h"
#include "ui/widgets/cut_cell_tips.h"
#include "ui/widgets/offline_banner.h"
#include "ui/widgets/empty_result.h"
#include "ui/widgets/persian_digits_delegate.h"

namespace {

// The cards are styled by name, so that their frame and padding stay off the widgets inside.
const char* const kSearchCardStyle =
    "QFrame#analysis_search_card { background-color: #0f172a; border: 1px solid #334155; "
    "border-radius: 10px; padding: 6px; }";
const char* const kInfoCardStyle =
    "QFrame#analysis_info_card { background-color: #1e293b; border: 1px solid #334155; "
    "border-radius: 8px; padding: 4px; } QFrame#analysis_info_card QLabel { font-size: 13px; }";

const QString kNothing = QStringLiteral("-");

using reception::text_of;

// The first of the keys with a non-empty text, else the fallback.
QString first_of(const Json& row, std::initializer_list<const char*> keys, const QString& fallback) {
    for (const char* key : keys)
        if (const QString v = text_of(row, key); !v.isEmpty()) return v;
    return fallback;
}

}  // namespace

AnalysisTab::AnalysisTab(RobotGuard* guard, QWidget* parent) : QWidget(parent), guard_(guard) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* search = new QFrame(this);
    search->setObjectName(QStringLiteral("analysis_search_card"));
    search->setStyleSheet(QString::fromLatin1(kSearchCardStyle));
    auto* search_row = new QHBoxLayout(search);
    search_row->setContentsMargins(10, 8, 10, 8);
    search_row->setSpacing(12);
    search_row->addWidget(new QLabel(QStringLiteral("شماره شاسی:"), search));
    txt_chassis = new QLineEdit(search);
    txt_chassis->setPlaceholderText(QStringLiteral("شماره شاسی (مثال: NATG...)"));
    search_row->addWidget(txt_chassis, 2);
    search_row->addWidget(new QLabel(QStringLiteral("کیلومتر:"), search));
    txt_km = new QLineEdit(search);
    txt_km->setPlaceholderText(QStringLiteral("کیلومتر فعلی"));
    search_row->addWidget(txt_km, 1);
    btn_analyze = new QPushButton(QStringLiteral("تحلیل سوابق"), search);
    btn_analyze->setObjectName(QStringLiteral("btn_analyze"));
    btn_analyze->setCursor(Qt::PointingHandCursor);
    search_row->addWidget(btn_analyze);
    layout->addWidget(search);

    banner = new OfflineBanner(this);
    layout->addWidget(banner);
    connect(banner, &OfflineBanner::retry_requested, this, &AnalysisTab::retry_backend);

    auto* info = new QFrame(this);
    info->setObjectName(QStringLiteral("analysis_info_card"));
    info->setStyleSheet(QString::fromLatin1(kInfoCardStyle));
    auto* info_row = new QHBoxLayout(info);
    info_row->setContentsMargins(12, 6, 12, 6);
    info_row->addWidget(new QLabel(QStringLiteral("🚗 نوع خودرو:"), info));
    lbl_car_model_display = new QLabel(kNothing, info);
    lbl_car_model_display->setStyleSheet(QStringLiteral("color: #38bdf8; font-weight: bold;"));
    info_row->addWidget(lbl_car_model_display);
    info_row->addSpacing(20);
    info_row->addWidget(new QLabel(QStringLiteral("🛡️ شروع گارانتی:"), info));
    lbl_warranty_display = new QLabel(kNothing, info);
    lbl_warranty_display->setStyleSheet(QStringLiteral("color: #34d399; font-weight: bold;"));
    info_row->addWidget(lbl_warranty_display);
    info_row->addStretch();
    layout->addWidget(info);

    lbl_status = new QLabel(QStringLiteral("آماده..."), this);
    lbl_status->setStyleSheet(QStringLiteral("color: #38bdf8; font-weight: bold; padding: 2px 4px;"));
    layout->addWidget(lbl_status);
    captcha = new CaptchaCountdown(this);
    layout->addWidget(captcha);

    table_results = new QTableWidget(0, 7, this);
    show_cut_cells_in_tooltips(table_results);
    table_results->setHorizontalHeaderLabels({QStringLiteral("نام قطعه"), QStringLiteral("نوع خودرو"),
                                              QStringLiteral("شروع گارانتی"), QStringLiteral("تاریخ تعویض"),
                                              QStringLiteral("کیلومتر تعویض"),
                                              QStringLiteral("کیلومتر باقی‌مانده"), QStringLiteral("وضعیت")});
    // Six rows at most: each column as wide as its header and values (none cut on the 1366 px
    // desk), the status, the longest text, taking the rest of the width.
    table_results->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_results->horizontalHeader()->setSectionResizeMode(6, QHeaderView::Stretch);
    // Dates, mileages and the statuses' numbers in Persian digits, whatever the portal gave;
    // the mileages drawn left to right so that an overdue "-17,000" keeps its minus on the left.
    for (int column : {2, 3, 6})
        table_results->setItemDelegateForColumn(column, new PersianDigitsDelegate(false, table_results));
    for (int column : {4, 5})
        table_results->setItemDelegateForColumn(column, new PersianDigitsDelegate(true, table_results));
    table_results->verticalHeader()->setVisible(false);
    table_results->setAlternatingRowColors(true);
    table_results->setStyleSheet(QStringLiteral("alternate-background-color: #162032;"));
    // The results are the portal's word, not the clerk's to change.
    table_results->setEditTriggers(QAbstractItemView::NoEditTriggers);
    empty_note = new EmptyResultNote(table_results);
    layout->addWidget(table_results, 1);

    connect(btn_analyze, &QPushButton::clicked, this, &AnalysisTab::start_analysis);
    keys::find_with(this, txt_chassis);
}

AnalysisTab::~AnalysisTab() {
    // The run belongs to this tab's life: its Chrome is ended and its thread waited for, as
    // long as the guard waits at most; a thread still running then is let go and ends alone.
    if (analyzer_thread_)
        RobotGuard::stop_and_wait(analyzer_thread_, analyzer_stop_.get(),
                                  QDeadlineTimer(RobotGuard::STOP_WAIT_MS));
}

void AnalysisTab::start_analysis() {
    const QString chassis = txt_chassis->text().trimmed();
    const QString km = txt_km->text().trimmed();
    if (chassis.isEmpty() || !history::is_mileage_text(km)) {
        messages::warning(this, QStringLiteral("خطا"),
                          QStringLiteral("لطفاً شماره شاسی و کیلومتر صحیح را وارد کنید."));
        return;
    }
    btn_analyze->setEnabled(false);
    empty_note->set_loaded(false);
    table_results->setRowCount(0);
    lbl_car_model_display->setText(kNothing);
    lbl_warranty_display->setText(kNothing);

    analyzer_stop_ = std::make_shared<portal::RobotStop>();
    auto* worker = new HistoryAnalyzerWorker(chassis, km, analyzer_stop_);
    analyzer_worker = worker;
    analyzer_thread_ =
        worker->start(this, guard_, QStringLiteral("تحلیل سوابق قطعات"), [this, worker](QThread*) {
            connect(worker, &HistoryAnalyzerWorker::progress, this, &AnalysisTab::update_status);
            connect(worker, &RobotWorker::captcha_wait, captcha, &CaptchaCountdown::set_seconds_left);
            // What the tab shows stays; the banner says that the backend is not answering.
            connect(worker, &HistoryAnalyzerWorker::backend_call, banner,
                    [this](bool reached, const QString&) { banner->set_failed(!reached); });
            // The end of the run waits for the end of any backend call the desk is inside.
            connect(worker, &HistoryAnalyzerWorker::finished, this, [this](const history::PartStatusRows& rows) {
                report_gate::deliver(this, [this, rows] { update_analysis_results(rows); });
            });
            connect(worker, &HistoryAnalyzerWorker::error, this, [this](const QString& message) {
                report_gate::deliver(this, [this, message] { analysis_error(message); });
            });
        });
}

void AnalysisTab::update_status(const QString& text) { lbl_status->setText(text); }

void AnalysisTab::refresh() {
    if (!banner->isHidden()) retry_backend();
}

void AnalysisTab::retry_backend() {
    api::ApiResult reply;
    api::get_robot_user(QString(), &reply);
    banner->set_failed(api::out_of_reach(reply));
}

void AnalysisTab::analysis_error(const QString& message) {
    lbl_status->setText(QStringLiteral("خطا در تحلیل"));
    // A run stopped because the clerk is closing the desk is no failure to tell about.
    const bool stopped = analyzer_stop_ && analyzer_stop_->stop_requested();
    if (!stopped) messages::critical(this, QStringLiteral("خطا"), message);
    btn_analyze->setEnabled(true);
}

void AnalysisTab::update_analysis_results(const history::PartStatusRows& results) {
    table_results->setRowCount(0);
    const QString model = results.empty() ? QString() : text_of(results.front(), "car_model");
    const QString warranty = results.empty() ? QString() : text_of(results.front(), "warranty_start");
    lbl_car_model_display->setText(model.isEmpty() ? kNothing : model);
    lbl_warranty_display->setText(warranty.isEmpty() ? kNothing
                                                     : core::persian_digits(core::fold_digits(warranty)));

    for (const Json& r : results) {
        const int row = table_results->rowCount();
        table_results->insertRow(row);
        const QString status = text_of(r, "status");
        const QStringList cells = {
            first_of(r, {"part_name", "part"}, {}),
            first_of(r, {"car_model"}, lbl_car_model_display->text()),
            first_of(r, {"warranty_start"}, warranty.isEmpty() ? kNothing : warranty),
            first_of(r, {"last_replace_date", "last_date"}, QStringLiteral("ثبت نشده")),
            first_of(r, {"last_km"}, kNothing),
            first_of(r, {"remaining_km"}, kNothing),
            status,
        };
        for (int c = 0; c < cells.size(); ++c) table_results->setItem(row, c, new QTableWidgetItem(cells[c]));
        // Anything that calls for a replacement, or has no record of one, stands out in red.
        QTableWidgetItem* item = table_results->item(row, 6);
        const bool alarm = status.contains(QStringLiteral("تعویض")) ||
                           status.contains(QStringLiteral("هشدار")) ||
                           status.contains(QStringLiteral("فاقد سابقه"));
        item->setForeground(QColor(alarm ? "#f87171" : "#34d399"));
        if (alarm) {
            // The table's font made bold: an item's own font is the application's plain one.
            QFont f = table_results->font();
            f.setBold(true);
            item->setFont(f);
        }
    }
    // A long status wraps in its stretched column: the row grows to show all of it.
    table_results->resizeRowsToContents();
    empty_note->set_loaded(true);
    lbl_status->setText(QStringLiteral("تحلیل سوابق با موفقیت انجام شد."));
    btn_analyze->setEnabled(true);
}
