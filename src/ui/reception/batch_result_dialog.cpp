#include "ui/reception/batch_result_dialog.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "core/json.h"
#include "core/text.h"
#include "services/portal/outcome.h"
#include "ui/reception/reception_list.h"
#include "ui/shell/messages.h"
#include "ui/shell/screen_fit.h"

namespace {

const char* const BATCH_RESULT_STYLE = R"css(
QDialog {
    background-color: #0f172a;
}
QLabel#lbl_batch_summary {
    background-color: #1e293b;
    color: #e2e8f0;
    font-size: 13px;
    font-weight: bold;
    border: 1px solid #334155;
    border-radius: 8px;
    padding: 8px 14px;
}
QPushButton#btn_screenshot {
    background-color: #334155;
    color: #f1f5f9;
    font-size: 11px;
    border: 1px solid #475569;
    border-radius: 5px;
    padding: 2px 10px;
}
QPushButton#btn_screenshot:hover {
    background-color: #475569;
}
QPushButton#btn_batch_close {
    background-color: #2563eb;
    color: #ffffff;
    font-size: 12px;
    font-weight: bold;
    border: none;
    border-radius: 7px;
    padding: 6px 22px;
}
QPushButton#btn_batch_close:hover {
    background-color: #3b82f6;
}
)css";

// A car left out (NOT_TRIED, or its record saying registered or uncertain) was not sent.
enum class Outcome { Success, Failure, Uncertain, NotSent, NotSentUncertain };

Outcome outcome_of(const portal::BatchItemResult& r) {
    if (r.status == QStringLiteral("SUCCESS")) return Outcome::Success;
    // Left out with its last try unread: the car may be on the portal.
    if (portal::not_sent(r)) return r.uncertain ? Outcome::NotSentUncertain : Outcome::NotSent;
    // Posted, its answer unread: the car may be registered. Not the red of a refusal, which
    // reads as "send it again".
    if (r.uncertain) return Outcome::Uncertain;
    return Outcome::Failure;
}

QColor outcome_colour(Outcome o) {
    switch (o) {
        case Outcome::Success: return QColor("#34d399");
        case Outcome::Failure: return QColor("#f87171");
        case Outcome::Uncertain:
        case Outcome::NotSentUncertain: return QColor("#fbbf24");
        case Outcome::NotSent: return QColor("#94a3b8");
    }
    return QColor("#f1f5f9");
}

// The status column's sentence. A refusal's word carries the portal's text, which the detail
// column already shows: its sentence alone, then.
QString status_text(const portal::BatchItemResult& r) {
    const QString word = r.status.startsWith(QStringLiteral("FAILED:")) && !r.message.trimmed().isEmpty() &&
                                 r.message.contains(r.status.mid(int(qstrlen("FAILED:"))).trimmed())
                             ? QStringLiteral("FAILED:")
                             : r.status;
    return portal::status_sentence(word, r.uncertain);
}

QTableWidgetItem* cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setToolTip(text);
    return item;
}

}  // namespace

BatchResultDialog::BatchResultDialog(const QList<portal::BatchItemResult>& results, QWidget* parent)
    : QDialog(parent), results_(results) {
    setWindowTitle(QStringLiteral("نتیجه ثبت گروهی در سایت"));
    setLayoutDirection(Qt::RightToLeft);
    setStyleSheet(QString::fromUtf8(RECEPTION_LIST_STYLE) + QString::fromUtf8(BATCH_RESULT_STYLE));
    screen_fit::fit_dialog(this, QSize(960, 520));
    open_file = [](const QString& path) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);

    lbl_summary = new QLabel(summary_text(results), this);
    lbl_summary->setObjectName(QStringLiteral("lbl_batch_summary"));
    layout->addWidget(lbl_summary);

    table = new QTableWidget(int(results.size()), COLUMN_COUNT, this);
    table->setHorizontalHeaderLabels({QStringLiteral("شناسه"), QStringLiteral("VIN"), QStringLiteral("مشتری"),
                                      QStringLiteral("وضعیت"), QStringLiteral("کد رهگیری / پیام سایت"),
                                      QStringLiteral("تصویر")});
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(38);
    table->setAlternatingRowColors(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QHeaderView* header = table->horizontalHeader();
    header->setMinimumSectionSize(80);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The status sentence and the portal's text share the width and wrap.
    header->setSectionResizeMode(COL_STATUS, QHeaderView::Stretch);
    header->setSectionResizeMode(COL_DETAIL, QHeaderView::Stretch);
    table->setWordWrap(true);
    header->setSectionResizeMode(COL_SCREENSHOT, QHeaderView::Fixed);
    header->resizeSection(COL_SCREENSHOT, 140);

    for (int row = 0; row < results.size(); ++row) {
        const portal::BatchItemResult& r = results[row];
        table->setItem(row, COL_ID, cell(core::json_text(r.reception_id)));
        table->setItem(row, COL_VIN, cell(r.vin));
        table->setItem(row, COL_CUSTOMER, cell(r.customer_name));
        // What happened to the car, in Persian; the word itself, for whoever supports the desk,
        // where the pointer rests on it.
        const QString sentence = status_text(r);
        QTableWidgetItem* status = cell(sentence.isEmpty() ? r.status : sentence);
        status->setForeground(outcome_colour(outcome_of(r)));
        if (!sentence.isEmpty())
            status->setToolTip(sentence + QStringLiteral("\n(") + r.status + QLatin1Char(')'));
        table->setItem(row, COL_STATUS, status);
        table->setItem(row, COL_DETAIL, cell(detail_text(r)));
        if (r.screenshot && !r.screenshot->trimmed().isEmpty()) {
            // The button sits inside a plain box so that it keeps its size in the cell. The
            // box gets the cell less the item padding of the table's style: no margin above or
            // below, or the button would be squeezed and cut its text.
            auto* holder = new QWidget(table);
            auto* holder_row = new QHBoxLayout(holder);
            holder_row->setContentsMargins(6, 0, 6, 0);
            auto* button = new QPushButton(QStringLiteral("🖼️ نمایش تصویر"), holder);
            button->setObjectName(QStringLiteral("btn_screenshot"));
            button->setCursor(Qt::PointingHandCursor);
            button->setToolTip(*r.screenshot);
            holder_row->addWidget(button);
            connect(button, &QPushButton::clicked, this, [this, row] { open_screenshot(row); });
            table->setCellWidget(row, COL_SCREENSHOT, holder);
        } else {
            table->setItem(row, COL_SCREENSHOT, cell(QStringLiteral("—")));
        }
    }
    // A wrapped sentence keeps its whole height, never less than the row the button needs.
    table->resizeRowsToContents();
    for (int row = 0; row < table->rowCount(); ++row)
        table->setRowHeight(row, std::max(table->rowHeight(row), 38));
    layout->addWidget(table);

    auto* foot = new QHBoxLayout();
    foot->addStretch();
    btn_close = new QPushButton(QStringLiteral("بستن"), this);
    btn_close->setObjectName(QStringLiteral("btn_batch_close"));
    btn_close->setCursor(Qt::PointingHandCursor);
    btn_close->setFixedHeight(36);
    foot->addWidget(btn_close);
    layout->addLayout(foot);
    connect(btn_close, &QPushButton::clicked, this, &QDialog::accept);
}

QString BatchResultDialog::summary_text(const QList<portal::BatchItemResult>& results) {
    int success = 0, failure = 0, not_tried = 0;
    for (const auto& r : results) {
        switch (outcome_of(r)) {
            case Outcome::Success: ++success; break;
            case Outcome::Failure:
            case Outcome::Uncertain: ++failure; break;  // not a success: its row says why
            case Outcome::NotSent:
            case Outcome::NotSentUncertain: ++not_tried; break;
        }
    }
    return core::persian_digits(QStringLiteral("موفق: %1 — ناموفق: %2 — انجام نشده: %3")
                                    .arg(success)
                                    .arg(failure)
                                    .arg(not_tried));
}

QString BatchResultDialog::detail_text(const portal::BatchItemResult& r) {
    const Outcome o = outcome_of(r);
    if (o == Outcome::Success) return r.tracking_code.isEmpty() ? QStringLiteral("—") : r.tracking_code;
    if (!r.message.trimmed().isEmpty()) return r.message.trimmed();
    if (r.status == portal::ALREADY_REGISTERED && !r.tracking_code.isEmpty()) return r.tracking_code;
    if (r.status == portal::NOT_TRIED) return QStringLiteral("ثبت این خودرو شروع نشد.");
    return QStringLiteral("—");
}

void BatchResultDialog::open_screenshot(int row) {
    if (row < 0 || row >= results_.size() || !results_[row].screenshot) return;
    const QString path = *results_[row].screenshot;
    if (!QFileInfo::exists(path)) {
        messages::warning(this, QStringLiteral("خطا"), QStringLiteral("فایل تصویر پیدا نشد:\n") + path);
        return;
    }
    if (!open_file || !open_file(path)) {
        messages::warning(this, QStringLiteral("خطا"), QStringLiteral("باز کردن تصویر ممکن نشد:\n") + path);
    }
}
