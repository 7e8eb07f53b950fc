#include "ui/reception/send_queue.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMutex>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>

#include "core/jalali.h"
#include "core/log.h"
#include "core/text.h"
#include "database/send_queue.h"
#include "services/api_client.h"
#include "services/reception_queue.h"
#include "ui/reception/reception_form.h"
#include "ui/shell/messages.h"
#include "ui/shell/screen_fit.h"

namespace {

// The one queue the backend's answers are told to; guarded so that a call on a robot's or the
// queue's own thread never reaches a queue that is going away.
QMutex g_queue_mutex;
SendQueue* g_queue = nullptr;
QThread* g_queue_thread = nullptr;

// The store's counts; a store that cannot be read counts as empty (start-up already said so).
db::QueueCounts read_counts() {
    try {
        return db::queued_counts();
    } catch (const std::exception& e) {
        logging::warning(
            QStringLiteral("[queue] the local store cannot be read: %1").arg(QString::fromUtf8(e.what())));
        return {};
    }
}

// The store's time stamps are UTC ("YYYY-MM-DD HH:MM:SS"); the desk shows local time, Jalali.
QString shown_time(const QString& utc) {
    QDateTime t = QDateTime::fromString(utc, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!t.isValid()) return utc;
    t.setTimeZone(QTimeZone::utc());
    const QString local = t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return core::jalali_display(local).value_or(utc);
}

const char* const kDialogStyle = R"css(
QDialog { background-color: #0f172a; }
QLabel { color: #cbd5e1; font-family: "Vazirmatn", "Segoe UI", "Tahoma"; font-size: 13px; }
QTableWidget {
    background-color: #0b1120; color: #f8fafc; border: 1px solid #334155; border-radius: 8px;
    gridline-color: #1e293b; selection-background-color: #334155;
    font-family: "Vazirmatn", "Segoe UI", "Tahoma"; font-size: 12px;
}
QHeaderView::section {
    background-color: #1e293b; color: #94a3b8; border: none; border-bottom: 2px solid #334155;
    padding: 8px; font-family: "Vazirmatn", "Segoe UI", "Tahoma"; font-size: 12px; font-weight: 700;
}
QPushButton {
    background-color: #1e293b; color: #f8fafc; border: 1px solid #334155; border-radius: 8px;
    padding: 8px 16px; font-family: "Vazirmatn", "Segoe UI", "Tahoma"; font-size: 13px;
}
QPushButton:hover { background-color: #334155; }
QPushButton:disabled { color: #64748b; }
)css";

}  // namespace

// ---- SendQueue

namespace {

// Lives on the queue's thread; one pass per call.
class SendWorker : public QObject {
    Q_OBJECT
public slots:
    void run_pass() {
        reception_queue::PassResult r;
        try {
            r = reception_queue::send_waiting();
        } catch (const std::exception& e) {
            // A store that fails mid-pass: the car in hand stays queued (its removal is the
            // last step after the backend's success), and the next pass tries again.
            logging::error(QStringLiteral("[queue] sending stopped: %1").arg(QString::fromUtf8(e.what())));
            r.offline = true;
        }
        emit done(r.stored, r.refused, r.offline);
    }
signals:
    void done(int stored, int refused, bool offline);
};

}  // namespace

SendQueue::SendQueue(QObject* parent) : QObject(parent) {
    thread_ = new QThread(this);
    thread_->setObjectName(QStringLiteral("send_queue"));
    auto* worker = new SendWorker;
    worker->moveToThread(thread_);
    worker_ = worker;
    connect(thread_, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &SendWorker::done, this, &SendQueue::on_pass_done);
    thread_->start();

    timer_ = new QTimer(this);
    timer_->setInterval(RETRY_MS);
    connect(timer_, &QTimer::timeout, this, &SendQueue::send_now);

    {
        QMutexLocker lock(&g_queue_mutex);
        g_queue = this;
        g_queue_thread = thread_;
    }
    api::set_answer_listener(&SendQueue::answered_from_any_thread);
    refresh_count();
    if (waiting_ > 0) send_now();
}

SendQueue::~SendQueue() {
    {
        QMutexLocker lock(&g_queue_mutex);
        g_queue = nullptr;
        g_queue_thread = nullptr;
    }
    api::set_answer_listener({});
    // A pass in flight finishes its car (one backend call, its time-out at most): the car leaves
    // the queue only after the backend's success, so even a desk killed here loses nothing.
    thread_->quit();
    thread_->wait();
}

QString SendQueue::badge_text(int count) {
    return core::persian_digits(QStringLiteral("📤 %1 پذیرش در صف ارسال").arg(count));
}

void SendQueue::answered_from_any_thread() {
    QMutexLocker lock(&g_queue_mutex);
    // The queue's own sending says nothing new; a robot's or the window's call does.
    if (!g_queue || QThread::currentThread() == g_queue_thread) return;
    QMetaObject::invokeMethod(g_queue, "on_backend_answered", Qt::QueuedConnection);
}

void SendQueue::on_backend_answered() {
    if (waiting_ > 0) send_now();
}

void SendQueue::send_now() {
    if (sending_) {
        again_ = true;
        return;
    }
    sending_ = true;
    QMetaObject::invokeMethod(worker_, "run_pass", Qt::QueuedConnection);
}

void SendQueue::refresh_count() {
    const auto [all, waiting] = read_counts();
    waiting_ = waiting;
    if (waiting_ > 0 && !timer_->isActive()) timer_->start();
    if (waiting_ == 0) timer_->stop();
    if (all != count_) {
        count_ = all;
        emit count_changed(count_);
    }
}

void SendQueue::on_pass_done(int stored, int refused, bool offline) {
    sending_ = false;
    refresh_count();
    emit pass_finished(stored, refused, offline);
    if (again_) {
        again_ = false;
        if (waiting_ > 0) send_now();
    }
}

// ---- SendQueueDialog

SendQueueDialog::SendQueueDialog(SendQueue* queue, QWidget* parent) : QDialog(parent), queue_(queue) {
    setWindowTitle(QStringLiteral("پذیرش‌های در صف ارسال"));
    setLayoutDirection(Qt::RightToLeft);
    setStyleSheet(QString::fromUtf8(kDialogStyle));
    setModal(true);
    screen_fit::fit_dialog(this, QSize(820, 420));

    auto* layout = new QVBoxLayout(this);
    lbl_state = new QLabel(this);
    lbl_state->setWordWrap(true);
    layout->addWidget(lbl_state);

    table = new QTableWidget(0, 4, this);
    table->setHorizontalHeaderLabels({QStringLiteral("شماره شاسی"), QStringLiteral("نام مشتری"),
                                      QStringLiteral("زمان ورود به صف"), QStringLiteral("آخرین خطا")});
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    table->setWordWrap(true);
    layout->addWidget(table, 1);

    auto* buttons = new QHBoxLayout;
    btn_send = new QPushButton(QStringLiteral("📤 ارسال اکنون"), this);
    btn_open = new QPushButton(QStringLiteral("✏️ باز کردن در فرم"), this);
    btn_delete = new QPushButton(QStringLiteral("🗑️ حذف از صف"), this);
    auto* btn_close = new QPushButton(QStringLiteral("بستن"), this);
    buttons->addWidget(btn_send);
    buttons->addWidget(btn_open);
    buttons->addWidget(btn_delete);
    buttons->addStretch(1);
    buttons->addWidget(btn_close);
    layout->addLayout(buttons);

    connect(btn_send, &QPushButton::clicked, this, &SendQueueDialog::send_selected);
    connect(btn_open, &QPushButton::clicked, this, &SendQueueDialog::open_selected);
    connect(btn_delete, &QPushButton::clicked, this, &SendQueueDialog::delete_selected);
    connect(btn_close, &QPushButton::clicked, this, &QDialog::accept);
    connect(table, &QTableWidget::itemSelectionChanged, this, [this] {
        const bool any = selected_id() > 0;
        btn_send->setEnabled(any);
        btn_open->setEnabled(any);
        btn_delete->setEnabled(any);
    });
    if (queue_) {
        connect(queue_, &SendQueue::pass_finished, this, &SendQueueDialog::reload);
        connect(queue_, &SendQueue::count_changed, this, &SendQueueDialog::reload);
    }
    reload();
}

void SendQueueDialog::reload() {
    const long long keep = selected_id();
    std::vector<db::QueuedReception> cars;
    try {
        cars = db::queued_receptions();
    } catch (const std::exception& e) {
        lbl_state->setText(QStringLiteral("فهرست صف خوانده نشد: %1").arg(QString::fromUtf8(e.what())));
    }
    table->setRowCount(0);
    row_ids.clear();
    for (const db::QueuedReception& car : cars) {
        const int row = table->rowCount();
        table->insertRow(row);
        row_ids.append(car.id);
        const auto text_of = [&](const char* key) {
            const Json& r = car.record;
            return r.is_object() && r.contains(key) ? core::json_text(r[key]) : QString();
        };
        QString error = car.last_error;
        if (car.stopped) error = QStringLiteral("⛔ رد شد: ") + error;
        // The clerk's sentence in the cell; the transport's own words, if any, in its tooltip.
        const QString full = messages::clerk_text(error);
        const QStringList cells{text_of("vin"), text_of("customer_name"), shown_time(car.queued_at),
                                full.section(QLatin1Char('\n'), 0, 0)};
        for (int col = 0; col < cells.size(); ++col) {
            auto* item = new QTableWidgetItem(cells[col]);
            if (col == 3 && full != cells[col]) item->setToolTip(full);
            table->setItem(row, col, item);
        }
        if (car.id == keep) table->selectRow(row);
    }
    if (!cars.empty() || lbl_state->text().isEmpty() ||
        !lbl_state->text().startsWith(QStringLiteral("فهرست صف")))
        lbl_state->setText(
            cars.empty() ? QStringLiteral("صف ارسال خالی است.")
                         : core::persian_digits(
                               QStringLiteral(
                                   "%1 پذیرش منتظر ارسال به سرور است. "
                                   "ارسال هر ۳۰ ثانیه دوباره امتحان می‌شود.")
                                   .arg(cars.size())));
    const bool any = selected_id() > 0;
    btn_send->setEnabled(any);
    btn_open->setEnabled(any);
    btn_delete->setEnabled(any);
}

long long SendQueueDialog::selected_id() const {
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    if (rows.isEmpty()) return 0;
    const int row = rows.front().row();
    return row >= 0 && row < row_ids.size() ? row_ids[row] : 0;
}

void SendQueueDialog::send_selected() {
    const long long id = selected_id();
    if (id <= 0) return;
    messages::critical_on_error(this, QStringLiteral("خطا"), QString(), [&] {
        db::release_queued(id);
        if (queue_) {
            queue_->refresh_count();
            queue_->send_now();
        }
        reload();
    });
}

void SendQueueDialog::open_selected() {
    const long long id = selected_id();
    if (id <= 0) return;
    messages::critical_on_error(this, QStringLiteral("خطا"), QString(), [&] {
        const auto car = db::queued_reception(id);
        if (!car) {
            reload();
            return;
        }
        QDialog dialog(this);
        dialog.setWindowTitle(QStringLiteral("اصلاح پذیرش در صف"));
        auto* form = new ReceptionForm(std::nullopt, &dialog);
        form->open_queued(car->client_key, car->record);
        hold_in_dialog(dialog, form);
        screen_fit::fit_dialog(&dialog, QSize(1000, 700));
        dialog.exec();
        if (queue_) queue_->refresh_count();
        reload();
    });
}

void SendQueueDialog::delete_selected() {
    const long long id = selected_id();
    if (id <= 0) return;
    const int row = int(row_ids.indexOf(id));
    const QString vin = table->item(row, 0) ? table->item(row, 0)->text() : QString();
    if (messages::question(this, QStringLiteral("حذف از صف"),
                           QStringLiteral("پذیرش خودروی %1 هنوز به سرور نرسیده است. از صف حذف شود؟\n"
                                          "اطلاعات آن از بین می‌رود.")
                               .arg(vin)) != QMessageBox::Yes)
        return;
    messages::critical_on_error(this, QStringLiteral("خطا"), QString(), [&] {
        db::remove_queued(id);
        if (queue_) queue_->refresh_count();
        reload();
    });
}

#include "send_queue.moc"
