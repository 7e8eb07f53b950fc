#include "ui/reception/batch_controller.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <exception>
#include <utility>

#include "core/text.h"
#include "services/api_client.h"
#include "services/portal/reception_batch.h"
#include "ui/reception/batch_result_dialog.h"
#include "ui/robot/report_gate.h"
#include "ui/robot/robot_guard.h"
#include "ui/shell/messages.h"

namespace {

const char* const BATCH_BAR_STYLE = R"css(
QFrame#bar {
    background-color: #1e293b;
    border: 1px solid #0ea5e9;
    border-radius: 8px;
}
QLabel#lbl_progress {
    color: #38bdf8;
    font-size: 13px;
    font-weight: bold;
    border: none;
}
QPushButton#btn_stop {
    background-color: #b45309;
    color: #ffffff;
    font-size: 12px;
    font-weight: bold;
    border: none;
    border-radius: 6px;
    padding: 4px 14px;
}
QPushButton#btn_stop:hover {
    background-color: #d97706;
}
QPushButton#btn_stop:disabled {
    background-color: #334155;
    color: #94a3b8;
}
)css";

const QString BATCH_STOP_TEXT = QStringLiteral("⏹ توقف پس از این خودرو");
const QString BATCH_STOPPING_TEXT = QStringLiteral("⏳ توقف پس از پایان این خودرو...");

QString what_text(const std::exception& e) { return QString::fromUtf8(e.what()); }

}  // namespace

BatchController::BatchController(QWidget* view, RobotGuard* guard, std::function<bool()> busy,
                                 std::function<void(bool)> set_busy, std::function<void()> reload)
    : QObject(view),
      submit_batch([](const std::vector<Json>& ids, portal::RobotStop* stop, std::atomic<bool>* stop_after,
                      const portal::BatchCallbacks& callbacks) {
          // A car another desk registered (or left uncertain) since the list was read is
          // not sent again: it ends ALREADY_REGISTERED / UNCERTAIN without a portal step.
          return portal::submit_batch_to_site(ids, stop, stop_after, callbacks, {},
                                              QString::fromLatin1(portal::STORAGE_FILE),
                                              portal::EarlierTry::Refuse);
      }),
      view_(view),
      guard_(guard),
      busy_(std::move(busy)),
      set_busy_(std::move(set_busy)),
      reload_(std::move(reload)) {
    bar = new QFrame(view);
    bar->setObjectName(QStringLiteral("bar"));
    bar->setStyleSheet(QString::fromUtf8(BATCH_BAR_STYLE));
    auto* bar_row = new QHBoxLayout(bar);
    bar_row->setContentsMargins(12, 6, 12, 6);
    bar_row->setSpacing(10);
    lbl_progress = new QLabel(bar);
    lbl_progress->setObjectName(QStringLiteral("lbl_progress"));
    btn_stop = new QPushButton(BATCH_STOP_TEXT, bar);
    btn_stop->setObjectName(QStringLiteral("btn_stop"));
    btn_stop->setCursor(Qt::PointingHandCursor);
    btn_stop->setFixedHeight(32);
    bar_row->addWidget(lbl_progress);
    bar_row->addStretch();
    bar_row->addWidget(btn_stop);
    bar->hide();
    connect(btn_stop, &QPushButton::clicked, this, &BatchController::stop_after_current);
}

void BatchController::stop_and_wait(QDeadlineTimer deadline) {
    if (thread && !thread->isFinished()) RobotGuard::stop_and_wait(thread, stop_.get(), deadline);
}

QString BatchController::progress_text(int number, int total, const QString& vin) {
    return core::persian_digits(QStringLiteral("%1 از %2").arg(number).arg(total)) + QStringLiteral(" — ") +
           vin;
}

void BatchController::register_pending_on_site() {
    if (busy_ && busy_()) return;
    api::RecordList pending;
    try {
        // A backend that could not give its list is not a backend with nothing pending.
        api::ListReply reply = api::list_pending_receptions();
        if (reply.failed) {
            messages::critical(view_, QStringLiteral("خطا"),
                               QStringLiteral("خطا در دریافت پذیرش‌های ثبت‌نشده:\n") +
                                   messages::clerk_text(reply.message));
            return;
        }
        pending = std::move(reply.rows);
    } catch (const std::exception& e) {
        messages::critical(
            view_, QStringLiteral("خطا"),
            QStringLiteral("خطا در دریافت پذیرش‌های ثبت‌نشده:\n") +
                what_text(e));
        return;
    }
    // A car whose last try ended unread may already be on the portal: it takes the clerk's
    // own yes on its row, never the batch's.
    const portal::PendingForBatch batch = portal::pending_for_batch(pending);
    const int uncertain = batch.uncertain;
    const QString skipped =
        uncertain == 0 ? QString()
                       : QStringLiteral("\n\n%1 پذیرش با نتیجه نامعلوم کنار گذاشته می‌شود؛ هر یک را پس از "
                                        "بررسی در سایت از دکمه «❓ بررسی در سایت» همان ردیف ثبت کنید.")
                             .arg(core::persian_digits(QString::number(uncertain)));
    // A row the backend sent without an id cannot be registered; the others still can.
    const std::vector<Json>& ids = batch.ids;
    if (ids.empty()) {
        messages::information(view_, QStringLiteral("ثبت گروهی در سایت"),
                              QStringLiteral("پذیرش ثبت‌نشده‌ای از سرور دریافت نشد؛ چیزی برای ثبت گروهی "
                                             "در سایت نیست.") +
                                  skipped);
        return;
    }
    const QString count = core::persian_digits(QString::number(ids.size()));
    const auto answer =
        messages::question(view_, QStringLiteral("تایید ثبت گروهی در سایت"),
                           QStringLiteral("%1 پذیرش هنوز در سایت ثبت نشده است.\n\n"
                                          "آیا همه آن‌ها یکی پس از دیگری در سایت ثبت شوند؟\n"
                                          "ورود به سایت (و کد امنیتی) تنها یک بار، در آغاز، لازم است.")
                                   .arg(count) +
                               skipped,
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    start(ids);
}

void BatchController::start(const std::vector<Json>& reception_ids) {
    set_busy_(true);
    results_.clear();
    stop_ = std::make_shared<portal::RobotStop>();
    stop_after_ = std::make_shared<std::atomic<bool>>(false);
    lbl_progress->setText(
        QStringLiteral("⏳ آماده‌سازی مرورگر و ورود به سایت — ") +
        core::persian_digits(QString::number(reception_ids.size())) + QStringLiteral(" خودرو"));
    btn_stop->setText(BATCH_STOP_TEXT);
    btn_stop->setEnabled(true);
    bar->show();
    auto* run_worker = new BatchRegisterWorker(reception_ids, submit_batch, stop_, stop_after_);
    worker = run_worker;
    const QString what = QStringLiteral("ثبت گروهی %1 پذیرش در سایت")
                             .arg(core::persian_digits(QString::number(reception_ids.size())));
    thread = run_worker->start(view_, guard_, what, [this, run_worker](QThread* run) {
        connect(run_worker, &RobotWorker::captcha_wait, this, &BatchController::captcha_wait);
        connect(run_worker, &BatchRegisterWorker::car_starting, this, &BatchController::on_car_starting);
        connect(run_worker, &BatchRegisterWorker::car_finished, this, &BatchController::on_car_finished);
        // The end of the run waits for the end of any backend call the desk is inside.
        connect(run_worker, &BatchRegisterWorker::finished, this, [this](const QList<portal::BatchItemResult>& r) {
            report_gate::deliver(this, [this, r] { on_finished(r); });
        });
        connect(run_worker, &BatchRegisterWorker::failed, this, [this](const QString& message) {
            report_gate::deliver(this, [this, message] { on_failed(message); });
        });
        connect(run, &QThread::finished, this, [this, run] { report_gate::deliver(this, [this, run] { cleanup(run); }); });
    });
}

void BatchController::on_car_starting(int number, int total, const QString& vin) {
    lbl_progress->setText(progress_text(number, total, vin));
}

void BatchController::on_car_finished(const portal::BatchItemResult& result) { results_.append(result); }

void BatchController::stop_after_current() {
    if (!stop_after_) return;
    *stop_after_ = true;
    btn_stop->setEnabled(false);
    btn_stop->setText(BATCH_STOPPING_TEXT);
}

bool BatchController::stopped_by_close() const { return stop_ && stop_->stop_requested(); }

void BatchController::end_display() {
    bar->hide();
    set_busy_(false);
}

void BatchController::show_results(const QList<portal::BatchItemResult>& results) {
    if (!results.isEmpty()) {
        BatchResultDialog dialog(results, view_);
        dialog.exec();
    }
    // The backend now knows which cars were registered and which failed.
    reload_();
}

void BatchController::on_finished(const QList<portal::BatchItemResult>& results) {
    end_display();
    if (stopped_by_close()) return;
    show_results(results);
}

void BatchController::on_failed(const QString& message) {
    end_display();
    if (stopped_by_close()) return;
    messages::critical(view_, QStringLiteral("خطای سیستم"),
                       QStringLiteral("خطا هنگام ثبت گروهی در سایت:\n") + message);
    // The cars done before the error are still worth a look.
    show_results(results_);
}

void BatchController::cleanup(QThread* finished) {
    // A later batch may have started before this thread's end arrived: its run stays.
    if (thread && thread != finished) return;
    thread = nullptr;
    worker = nullptr;
    stop_.reset();
    stop_after_.reset();
}
