// The reception list driven as a clerk drives it: pages, search, the three row buttons, the
// statements button and a portal registration on its worker thread, against a real HTTP
// backend on 127.0.0.1 that keeps the receptions in memory.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "core/json.h"
#include "core/text.h"
#include "models/reception_proxy_model.h"
#include "models/reception_table_model.h"
#include "services/api_client.h"
#include "support/fake_server.h"
#include "support/modal_watch.h"
#include "support/pdf_text.h"
#include "support/typing.h"
#include "ui/reception/batch_controller.h"
#include "ui/reception/batch_result_dialog.h"
#include "ui/reception/reception_form.h"
#include "ui/reception/reception_list.h"
#include "ui/reception/statements_dialog.h"
#include "ui/robot/report_gate.h"
#include "ui/robot/robot_guard.h"
#include "ui/shell/main_window.h"
#include "ui/shell/messages.h"
#include "ui/shell/screen_fit.h"
#include "ui/widgets/captcha_countdown.h"
#include "ui/widgets/offline_banner.h"

using testing_support::CannedReply;
using testing_support::FakeServer;
using testing_support::RecordedRequest;
using testing_support::on_next_modal;
using messages::Kind;

namespace {

const QString REFRESH_TEXT = QStringLiteral("🔄 بروزرسانی جدول");
const QString BUSY_TEXT = QStringLiteral("⏳ در حال انجام عملیات...");
const QString REGISTER_TITLE = QStringLiteral("تایید ثبت در سایت");
const QString BATCH_TITLE = QStringLiteral("تایید ثبت گروهی در سایت");
const QString NOTHING_PENDING = QStringLiteral("پذیرش ثبت‌نشده‌ای از سرور دریافت نشد؛ چیزی برای ثبت گروهی در سایت نیست.");

Json reception(long long id) {
    Json r = Json::object();
    r["id"] = id;
    r["heram_number"] = 1000 + id;
    r["vin"] = "VIN" + std::to_string(id);
    r["customer_name"] = "Customer " + std::to_string(id);
    r["mobile"] = "09121234567";
    r["car_kilometer"] = 10000 + id;
    return r;
}

std::string query_value(const RecordedRequest& r, const std::string& key) {
    for (const auto& [k, v] : r.query)
        if (k == key) return v;
    return {};
}

// The backend's receptions, in memory: pages by limit and offset, one record by id, delete
// and update.
struct ReceptionsBackend {
    std::mutex mutex;
    std::vector<Json> receptions;
    // Keys the by-id lookup adds to the stored record (the backend has newer data than the page).
    Json by_id_extra = Json::object();
    // The answer to the pending list instead of the stored receptions, when set.
    std::optional<std::string> pending_reply;
    // The next page request is answered with the receptions as they were when it came, but
    // only once the test lets it go: a slow reply.
    bool hold_next_page = false;
    bool page_held = false;
    bool page_released = false;
    std::condition_variable page_cv;

    bool holding_a_page() {
        std::lock_guard lock(mutex);
        return page_held;
    }
    void release_page() {
        std::lock_guard lock(mutex);
        page_released = true;
        page_cv.notify_all();
    }

    void fill(int count) {
        std::lock_guard lock(mutex);
        receptions.clear();
        for (int i = 1; i <= count; ++i) receptions.push_back(reception(i));
    }
    void install(FakeServer& server) {
        server.set_handler("/api/get_receptions.php", [this](const RecordedRequest& r) {
            std::lock_guard lock(mutex);
            if (query_value(r, "only_pending") == "1") {
                if (pending_reply) return CannedReply::json(*pending_reply);
                // Not yet registered, oldest first.
                Json data = Json::array();
                for (const Json& rec : receptions)
                    if (rec.value("portal_status", Json("pending")) != Json("success")) data.push_back(rec);
                return CannedReply::json(Json{{"status", "success"}, {"data", data}}.dump());
            }
            const size_t limit = std::stoul(query_value(r, "limit"));
            const size_t offset = std::stoul(query_value(r, "offset"));
            Json data = Json::array();
            for (size_t i = offset; i < receptions.size() && i < offset + limit; ++i) data.push_back(receptions[i]);
            if (hold_next_page) {
                hold_next_page = false;
                page_held = true;
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                std::unique_lock held(mutex, std::adopt_lock);
                page_cv.wait_until(held, deadline, [this] { return page_released; });
                held.release();
                page_held = false;
            }
            return CannedReply::json(Json{{"status", "success"}, {"data", data}}.dump());
        });
        server.set_handler("/api/get_reception_by_id.php", [this](const RecordedRequest& r) {
            std::lock_guard lock(mutex);
            for (const Json& rec : receptions) {
                if (core::json_text(rec["id"]).toStdString() != query_value(r, "id")) continue;
                Json data = rec;
                for (auto it = by_id_extra.begin(); it != by_id_extra.end(); ++it) data[it.key()] = it.value();
                return CannedReply::json(Json{{"status", "success"}, {"data", data}}.dump());
            }
            return CannedReply::json(R"({"status": "error", "message": "not found"})");
        });
        server.set_handler("/api/delete_reception.php", [this](const RecordedRequest& r) {
            std::lock_guard lock(mutex);
            const Json body = Json::parse(r.body);
            std::erase_if(receptions, [&](const Json& rec) { return rec["id"] == body["id"]; });
            return CannedReply::json(R"({"status": "success", "message": "پذیرش حذف شد"})");
        });
        server.set_reply("/api/update_reception.php",
                         CannedReply::json(R"({"status": "success", "message": "ویرایش انجام شد"})"));
        server.set_reply("/api/get_statements.php", CannedReply::json(R"({"status": "success", "data": []})"));
    }
};

// A stand-in for the portal robot that holds its thread until the test lets it go (or the
// run is stopped), then returns its result or raises its error.
struct HeldRobot {
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    std::atomic<int> calls{0};
    std::atomic<bool> saw_stop{false};
    Json last_id;
    portal::SubmitResult result{QStringLiteral("SUCCESS"), std::nullopt};
    bool raise = false;

    // A success's tracking code, and whether the ending is uncertain, given back through the
    // hooks' detail.
    QString tracking_code;
    bool uncertain = false;
    QString portal_text;  // the portal's own words about the car, given back the same way
    // When set: the robot says it waits at the captcha with this many seconds left while it
    // is held, and that the wait is over when it is let go.
    std::optional<int> captcha_seconds;

    RegisterToSiteWorker::Submit submit() {
        return [this](const Json& id, portal::RobotStop* stop,
                      const RegisterToSiteWorker::Hooks& hooks) -> portal::SubmitResult {
            ++calls;
            if (captcha_seconds && hooks.captcha_wait) hooks.captcha_wait(*captcha_seconds);
            std::unique_lock lock(mutex);
            last_id = id;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!released && !(stop && stop->stop_requested()) && std::chrono::steady_clock::now() < deadline)
                cv.wait_for(lock, std::chrono::milliseconds(5));
            if (captcha_seconds && hooks.captcha_wait) hooks.captcha_wait(-1);
            if (stop && stop->stop_requested()) {
                saw_stop = true;
                return {QStringLiteral("FAILED_PAGE_CLOSED"), std::nullopt};
            }
            if (raise) throw std::runtime_error("robot exploded");
            if (hooks.detail) {
                hooks.detail->tracking_code = tracking_code;
                hooks.detail->uncertain = uncertain;
                hooks.detail->portal_text = portal_text;
            }
            return result;
        };
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        cv.notify_all();
    }
};

// A stand-in for the batch run: announces each car, holds it until the test lets it go (or
// the run is stopped), then reports the car's scripted result; after a stop request the
// remaining cars are not tried.
struct HeldBatch {
    std::mutex mutex;
    std::condition_variable cv;
    int released = 0;  // cars the test has let go
    std::atomic<int> calls{0};
    std::atomic<int> announced{0};
    std::atomic<bool> saw_stop{false};
    std::vector<Json> ids;
    // By car: status, screenshot, tracking code, message. Missing ones succeed.
    std::vector<portal::BatchItemResult> scripted;
    int raise_after = -1;  // raises an error after this many cars
    // When set: the batch's log-in says it waits at the captcha with this many seconds left
    // while the first car is held, and that the wait is over when that car is let go.
    std::optional<int> captcha_seconds;

    BatchRegisterWorker::SubmitBatch submit() {
        return [this](const std::vector<Json>& reception_ids, portal::RobotStop* stop, std::atomic<bool>* stop_after,
                      const portal::BatchCallbacks& cb) {
            ++calls;
            const bool countdown = captcha_seconds && cb.captcha_wait;
            if (countdown) cb.captcha_wait(*captcha_seconds);
            {
                std::lock_guard lock(mutex);
                ids = reception_ids;
            }
            std::vector<portal::BatchItemResult> out;
            for (const Json& id : reception_ids)
                out.push_back({id, "VIN" + core::json_text(id), "Customer " + core::json_text(id), portal::NOT_TRIED,
                               std::nullopt, {}, {}});
            const int total = int(reception_ids.size());
            for (int i = 0; i < total; ++i) {
                if (stop_after && *stop_after) break;
                cb.starting(i, total, out[size_t(i)].vin);
                ++announced;
                std::unique_lock lock(mutex);
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (released <= i && !(stop && stop->stop_requested()) && std::chrono::steady_clock::now() < deadline)
                    cv.wait_for(lock, std::chrono::milliseconds(5));
                if (countdown && i == 0) cb.captcha_wait(-1);
                if (stop && stop->stop_requested()) {
                    saw_stop = true;
                    out[size_t(i)].status = QStringLiteral("FAILED_PAGE_CLOSED");
                    return out;
                }
                portal::BatchItemResult& r = out[size_t(i)];
                if (size_t(i) < scripted.size()) {
                    r.status = scripted[size_t(i)].status;
                    r.screenshot = scripted[size_t(i)].screenshot;
                    r.tracking_code = scripted[size_t(i)].tracking_code;
                    r.message = scripted[size_t(i)].message;
                } else {
                    r.status = QStringLiteral("SUCCESS");
                    r.tracking_code = "TRK-" + core::json_text(r.reception_id);
                }
                lock.unlock();
                cb.finished(r);
                if (raise_after == i + 1) throw std::runtime_error("batch exploded");
            }
            return out;
        };
    }
    void release_one() {
        std::lock_guard lock(mutex);
        ++released;
        cv.notify_all();
    }
};

portal::BatchItemResult scripted_result(const char* status, std::optional<QString> screenshot, const char* code,
                                        const char* message) {
    return {Json(), {}, {}, QString::fromUtf8(status), std::move(screenshot), QString::fromUtf8(code),
            QString::fromUtf8(message)};
}


}  // namespace

class TestReceptionList : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServer> server;
    std::unique_ptr<ReceptionsBackend> backend;

    std::vector<int> page_offsets() {
        std::vector<int> offsets;
        for (const auto& r : server->requests_to("/api/get_receptions.php"))
            if (query_value(r, "only_pending").empty()) offsets.push_back(std::stoi(query_value(r, "offset")));
        return offsets;
    }
    std::unique_ptr<ReceptionList> open_list(RobotGuard* guard = nullptr) {
        auto list = std::make_unique<ReceptionList>(guard);
        list->resize(1280, 760);
        list->show();
        if (!QTest::qWaitForWindowExposed(list.get())) return nullptr;
        return list;
    }
    // The view sorts (by id, newest first, until the clerk clicks another header): rows are
    // found by what they show.
    static int row_of(ReceptionList& l, long long id) {
        return row_of_vin(l, "VIN" + QString::number(id));
    }
    static int row_of_vin(ReceptionList& l, const QString& vin) {
        for (int r = 0; r < l.proxy->rowCount(); ++r)
            if (l.proxy->index(r, ReceptionTableModel::COL_VIN).data().toString() == vin) return r;
        return -1;
    }
    static QRect button_rect(ReceptionList& l, int row, int which) {
        return ActionButtonDelegate::_calculate_button_rects(
            l.table->visualRect(l.proxy->index(row, ReceptionList::ACTION_COLUMN)))[which];
    }
    static void press_button(ReceptionList& l, int row, int which, Qt::MouseButton b = Qt::LeftButton) {
        QTest::mouseClick(l.table->viewport(), b, Qt::NoModifier, button_rect(l, row, which).center());
    }
    static QColor button_fill(ReceptionList& l, int row, int which) {
        const QRect r = button_rect(l, row, which);
        // Beside the label, inside the rounded corners.
        return l.table->viewport()->grab().toImage().pixelColor(r.left() + 6, r.center().y());
    }
    void go_to_page(ReceptionList& l, int page) {
        while (l.current_offset / l.page_size + 1 < page) QTest::mouseClick(l.btn_next, Qt::LeftButton);
    }

private slots:
    void init() {
        server = std::make_unique<FakeServer>();
        backend = std::make_unique<ReceptionsBackend>();
        backend->install(*server);
        backend->fill(12);
        qputenv("VELMARAN_API_URL", server->base_url("/api").toUtf8());
        api::set_current_user(7, "operator", "mvm", "clerk");
    }
    void cleanup() {
        api::clear_current_user();
        server.reset();
        backend.reset();
    }

    // The chassis column holds a whole 17-character number, also on a small window; the name
    // column takes what is left and may cut a long name short: resting the pointer on it shows
    // the whole name; a cell drawn whole shows no tooltip.
    void a_cut_name_shows_whole_in_a_tooltip_and_the_chassis_number_stays_whole() {
        const QString vin = QStringLiteral("NAAP41FE9KJ123456");
        const QString name = QStringLiteral("عبدالرحمن محمدحسین زاده خراسانی");
        backend->fill(3);
        backend->receptions[0]["vin"] = vin.toStdString();
        backend->receptions[0]["customer_name"] = name.toStdString();
        auto l = open_list();
        QVERIFY(l);
        const int row = row_of_vin(*l, vin);
        QVERIFY(row >= 0);
        auto rest_on = [&](int column) {
            QToolTip::hideText();
            QTRY_VERIFY(!QToolTip::isVisible());
            const QPoint at = l->table->visualRect(l->proxy->index(row, column)).center();
            QHelpEvent help(QEvent::ToolTip, at, l->table->viewport()->mapToGlobal(at));
            QApplication::sendEvent(l->table->viewport(), &help);
        };
        rest_on(ReceptionTableModel::COL_CUSTOMER);  // whole at 1280 px
        QTest::qWait(200);
        QVERIFY(!QToolTip::isVisible());

        l->resize(860, 760);
        const QModelIndex name_cell = l->proxy->index(row, ReceptionTableModel::COL_CUSTOMER);
        auto needs = [&](const QModelIndex& cell) {
            QStyleOptionViewItem option;
            option.initFrom(l->table->viewport());
            option.rect = l->table->visualRect(cell);
            return l->table->itemDelegateForIndex(cell)->sizeHint(option, cell).width();
        };
        QTRY_VERIFY(l->table->columnWidth(ReceptionTableModel::COL_CUSTOMER) < needs(name_cell));
        rest_on(ReceptionTableModel::COL_CUSTOMER);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), name);
        for (const int column : {int(ReceptionTableModel::COL_VIN), int(ReceptionTableModel::COL_ID)}) {
            rest_on(column);  // drawn whole
            QTest::qWait(200);
            QVERIFY(!QToolTip::isVisible());
        }
        // Every column but the name's shows its text whole, the row buttons still beside it.
        QVERIFY(l->table->columnWidth(ReceptionTableModel::COL_VIN) >=
                needs(l->proxy->index(row, ReceptionTableModel::COL_VIN)));
        int total = 0;
        for (int c = 0; c < l->model->columnCount(); ++c) total += l->table->columnWidth(c);
        QVERIFY(total <= l->table->viewport()->width());
    }

    void builds_and_loads_the_first_page() {
        messages::Recorder rec;
        auto l = open_list();
        QVERIFY(l);
        QCOMPARE(page_offsets(), std::vector<int>{0});
        QCOMPARE(query_value(server->requests_to("/api/get_receptions.php")[0], "limit"), std::string("50"));
        QCOMPARE(l->layoutDirection(), Qt::RightToLeft);
        QCOMPARE(l->search->objectName(), QStringLiteral("modern_search"));
        QCOMPARE(l->search->placeholderText(),
                 QStringLiteral("جستجو در پذیرش‌ها بر اساس شماره شاسی (VIN) یا نام مشتری..."));
        QCOMPARE(l->lbl_page->text(), QStringLiteral("صفحه 1"));
        QCOMPARE(l->lbl_page->objectName(), QStringLiteral("lbl_page_badge"));
        QCOMPARE(l->proxy->rowCount(), 12);
        QCOMPARE(l->table->model(), l->proxy);
        QCOMPARE(l->table->itemDelegateForColumn(ReceptionList::ACTION_COLUMN), l->btn_delegate);
        QCOMPARE(l->table->horizontalHeader()->sectionSize(ReceptionList::ACTION_COLUMN), 320);
        QCOMPARE(l->table->rowHeight(0), 42);
        QVERIFY(l->table->isSortingEnabled());
        QVERIFY(l->table->verticalHeader()->isHidden());
        QCOMPARE(l->table->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(l->table->selectionMode(), QAbstractItemView::SingleSelection);
        QVERIFY(!l->btn_prev->isEnabled());
        QVERIFY(!l->btn_next->isEnabled());  // 12 rows: no full page, nothing more to show
        QCOMPARE(l->btn_refresh->text(), REFRESH_TEXT);
        QCOMPARE(l->btn_statements->text(), QStringLiteral("📝 ثبت اظهارات مشتری"));
        QCOMPARE(rec.count(), 0);
    }

    // The window's second tab; shown again, it reloads the page it shows, not the first.
    void the_main_windows_second_tab() {
        messages::Recorder rec;
        backend->fill(150);
        MainWindow w(1);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTabWidget* tabs = w.tab_widget();
        auto* l = qobject_cast<ReceptionList*>(tabs->widget(1));
        QVERIFY(l);
        QCOMPARE(tabs->tabText(1), QStringLiteral("📋 مدیریت و لیست پذیرش‌ها"));
        QCOMPARE(page_offsets(), std::vector<int>{0});  // loaded while the window was built
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier, tabs->tabBar()->tabRect(1).center());
        QCOMPARE(tabs->currentWidget(), l);
        go_to_page(*l, 2);
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier, tabs->tabBar()->tabRect(0).center());
        server->clear_requests();
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier, tabs->tabBar()->tabRect(1).center());
        QCOMPARE(page_offsets(), std::vector<int>{50});
        QCOMPARE(l->lbl_page->text(), QStringLiteral("صفحه 2"));
        QCOMPARE(rec.count(), 0);
    }

    // Scrolled down to the page's oldest rows, the clerk reloads the page: it is shown from its
    // top again, where a reception saved meanwhile now stands.
    void a_reload_shows_the_page_from_its_top_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("F5") << "f5";
        QTest::newRow("refresh button") << "button";
        QTest::newRow("next page") << "next";
    }
    void a_reload_shows_the_page_from_its_top() {
        QFETCH(QString, how);
        messages::Recorder rec;
        backend->fill(120);
        auto l = open_list();
        QVERIFY(l);
        QTableView* t = l->table;
        l->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(l.get()));
        t->setFocus();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), t, 2000);
        QTest::keyClick(t, Qt::Key_End, Qt::ControlModifier);
        QVERIFY(t->verticalScrollBar()->value() > 0);
        {
            std::lock_guard lock(backend->mutex);
            backend->receptions.insert(backend->receptions.begin(), reception(500));
        }
        if (how == "f5")
            QTest::keyClick(t, Qt::Key_F5);
        else if (how == "button")
            QTest::mouseClick(l->btn_refresh, Qt::LeftButton);
        else
            QTest::mouseClick(l->btn_next, Qt::LeftButton);
        QCOMPARE(page_offsets(), (how == "next" ? std::vector<int>{0, 50} : std::vector<int>{0, 0}));
        QCOMPARE(t->verticalScrollBar()->value(), 0);
        if (how != "next") {
            const int top = row_of(*l, 500);
            QCOMPARE(top, 0);
            QVERIFY(t->viewport()->rect().contains(t->visualRect(l->proxy->index(top, 1))));
        }
        QCOMPARE(rec.count(), 0);
    }

    void button_rectangles_data() {
        QTest::addColumn<QRect>("cell");
        QTest::addColumn<QRect>("register_rect");
        QTest::addColumn<int>("step");
        // The action column as it stands: 92 x 32 buttons at 16, 114 and 212 px, 5 px down.
        QTest::newRow("320 x 42") << QRect(0, 0, 320, 42) << QRect(16, 5, 92, 32) << 98;
        QTest::newRow("moved cell") << QRect(500, 84, 320, 42) << QRect(516, 89, 92, 32) << 98;
        // Too narrow: buttons keep 60 px and hang over both edges, cut toward zero.
        QTest::newRow("narrow, short") << QRect(0, 0, 150, 20) << QRect(-21, -3, 60, 26) << 66;
        QTest::newRow("wide, tall") << QRect(0, 0, 400, 60) << QRect(56, 5, 92, 50) << 98;
    }
    void button_rectangles() {
        QFETCH(QRect, cell);
        QFETCH(QRect, register_rect);
        QFETCH(int, step);
        const auto rects = ActionButtonDelegate::_calculate_button_rects(cell);
        for (int i = 0; i < 3; ++i) QCOMPARE(rects[i], register_rect.translated(i * step, 0));
    }

    // Left or right button released on a row button acts; a release in a gap or a margin does
    // nothing.
    void row_buttons_act_on_release_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("dx");  // from the button's left edge; negative: into the gap before it
        QTest::addColumn<int>("mouse");
        QTest::addColumn<QString>("title");  // the question or warning shown; empty: none
        QTest::newRow("register, left") << 0 << 46 << int(Qt::LeftButton) << REGISTER_TITLE;
        QTest::newRow("register, right") << 0 << 46 << int(Qt::RightButton) << REGISTER_TITLE;
        QTest::newRow("edit, right") << 1 << 46 << int(Qt::RightButton) << QStringLiteral("خطا");
        QTest::newRow("delete, left") << 2 << 46 << int(Qt::LeftButton) << QStringLiteral("حذف پذیرش");
        QTest::newRow("delete, middle") << 2 << 46 << int(Qt::MiddleButton) << QStringLiteral("حذف پذیرش");
        QTest::newRow("gap before edit") << 1 << -3 << int(Qt::LeftButton) << QString();
        QTest::newRow("gap before delete, right") << 2 << -1 << int(Qt::RightButton) << QString();
        QTest::newRow("left margin") << 0 << -8 << int(Qt::LeftButton) << QString();
    }
    void row_buttons_act_on_release() {
        QFETCH(int, which);
        QFETCH(int, dx);
        QFETCH(int, mouse);
        QFETCH(QString, title);
        messages::Recorder rec;
        auto l = open_list();
        QVERIFY(l);
        // The edit lookup finds nothing, so the edit button ends in a warning instead of a dialog.
        server->set_reply("/api/get_reception_by_id.php", CannedReply::json(R"({"status": "error"})"));
        const QRect r = button_rect(*l, row_of(*l, 2), which);
        QTest::mouseClick(l->table->viewport(), Qt::MouseButton(mouse), Qt::NoModifier,
                          QPoint(r.left() + dx, r.center().y()));
        if (title.isEmpty()) {
            QCOMPARE(rec.count(), 0);
            QVERIFY(server->requests_to("/api/get_reception_by_id.php").empty());
        } else {
            QCOMPARE(rec.count(), 1);
            QCOMPARE(rec.last().title, title);
            // The row under the pointer, the second: its VIN or id is in what was asked.
            if (which != 1) QVERIFY(rec.last().text.contains(QStringLiteral("VIN2")));
            else QCOMPARE(query_value(server->last_request(), "id"), std::string("2"));
        }
        QVERIFY(!l->busy());  // the questions' default is No
        QVERIFY(server->requests_to("/api/delete_reception.php").empty());
    }

    // A full last page promises more: next loads an empty page, steps back and shows the same
    // page again.
    void paging_at_exactly_fifty() {
        messages::Recorder rec;
        backend->fill(150);
        auto l = open_list();
        QVERIFY(l);
        QVERIFY(!l->btn_prev->isEnabled());
        QVERIFY(l->btn_next->isEnabled());
        go_to_page(*l, 3);
        QCOMPARE(l->lbl_page->text(), QStringLiteral("صفحه 3"));
        QCOMPARE(l->proxy->rowCount(), 50);
        QVERIFY(l->btn_prev->isEnabled());
        QVERIFY(l->btn_next->isEnabled());
        QVERIFY(row_of(*l, 101) >= 0);
        QVERIFY(row_of(*l, 150) >= 0);

        QTest::mouseClick(l->btn_next, Qt::LeftButton);
        QCOMPARE(page_offsets(), (std::vector<int>{0, 50, 100, 150, 100}));
        QCOMPARE(l->current_offset, 100);
        QCOMPARE(l->lbl_page->text(), QStringLiteral("صفحه 3"));
        QCOMPARE(l->proxy->rowCount(), 50);

        QTest::mouseClick(l->btn_prev, Qt::LeftButton);
        QCOMPARE(l->lbl_page->text(), QStringLiteral("صفحه 2"));
        QVERIFY(row_of(*l, 51) >= 0);
        QVERIFY(row_of(*l, 100) >= 0);
        QCOMPARE(rec.count(), 0);
    }

    void deleting_the_last_row_of_a_page_shows_the_page_before() {
        messages::Recorder rec;
        backend->fill(101);
        auto l = open_list();
        QVERIFY(l);
        go_to_page(*l, 3);
        QCOMPARE(l->proxy->rowCount(), 1);
        server->clear_requests();

        rec.set_next_answer(QMessageBox::Yes);
        press_button(*l, 0, ActionButtonDelegate::Delete);
        const auto shown = rec.shown();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0].kind, Kind::Question);
        QCOMPARE(shown[0].text, QStringLiteral("آیا از حذف این پذیرش مطمئن هستید؟\n\nشناسه: 101\nشماره هرم: "
                                               "1101\nمشتری: Customer 101\nVIN: VIN101"));
        QCOMPARE(shown[1].kind, Kind::Information);
        QCOMPARE(shown[1].title, QStringLiteral("حذف موفق"));
        QCOMPARE(shown[1].text, QStringLiteral("پذیرش حذف شد"));
        const auto deletes = server->requests_to("/api/delete_reception.php");
        QCOMPARE(deletes.size(), size_t(1));
        QCOMPARE(Json::parse(deletes[0].body)["id"], Json(101));
        QCOMPARE(page_offsets(), (std::vector<int>{100, 50}));
        QCOMPARE(l->lbl_page->text(), QStringLiteral("صفحه 2"));
        QCOMPARE(l->proxy->rowCount(), 50);
        QVERIFY(l->btn_prev->isEnabled());
    }

    void delete_question_for_a_sparse_record_and_a_refusal() {
        messages::Recorder rec;
        Json bare = Json::object();
        bare["id"] = "9";
        bare["heram_number"] = 0;
        {
            std::lock_guard lock(backend->mutex);
            backend->receptions = {bare};
        }
        server->set_reply("/api/delete_reception.php",
                          CannedReply::json(R"({"status": "error", "message": "اجازه حذف ندارید"})"));
        auto l = open_list();
        QVERIFY(l);
        rec.set_next_answer(QMessageBox::Yes);
        press_button(*l, 0, ActionButtonDelegate::Delete);
        const auto shown = rec.shown();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0].text, QStringLiteral("آیا از حذف این پذیرش مطمئن هستید؟\n\nشناسه: 9\nشماره هرم: "
                                               "ثبت نشده\nمشتری: نامشخص\nVIN: نامشخص"));
        QCOMPARE(shown[1].kind, Kind::Critical);
        QCOMPARE(shown[1].text, QStringLiteral("اجازه حذف ندارید"));
        QCOMPARE(page_offsets(), std::vector<int>{0});  // nothing reloaded
    }

    // The search asks the backend for matching receptions across all pages (from the first)
    // once the clerk pauses: one request for a burst of keys, while the page filter narrows the
    // rows on screen at each key. This stand-in ignores "search", so the page filter still
    // narrows what it sends back. Emptying the box goes back to the whole list's first page.
    void search_asks_the_backend_and_emptying_it_goes_back_to_the_first() {
        messages::Recorder rec;
        backend->fill(150);
        auto l = open_list();
        QVERIFY(l);
        go_to_page(*l, 3);
        server->clear_requests();
        l->search->setFocus();
        QTest::keyClicks(l->search, "vin12");
        // At once, before the backend is asked: the third page's VIN120 to VIN129.
        QVERIFY(server->requests_to("/api/get_receptions.php").empty());
        QCOMPARE(l->proxy->rowCount(), 10);
        QVERIFY(row_of(*l, 125) >= 0);
        QTRY_COMPARE_WITH_TIMEOUT(server->requests_to("/api/get_receptions.php").size(), size_t(1), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!l->search_timer->isActive(), 5000);
        const auto asked = server->requests_to("/api/get_receptions.php");
        QCOMPARE(asked.size(), size_t(1));  // one for the burst
        QCOMPARE(query_value(asked.back(), "search"), std::string("vin12"));
        QCOMPARE(query_value(asked.back(), "offset"), std::string("0"));
        QCOMPARE(l->lbl_page->text(), QStringLiteral("صفحه 1"));
        QCOMPARE(l->proxy->rowCount(), 1);  // VIN12 of the first page: the page filter
        QVERIFY(row_of(*l, 12) >= 0);

        server->clear_requests();
        QTest::keyClick(l->search, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(l->search, Qt::Key_Backspace);
        QCOMPARE(page_offsets(), std::vector<int>{0});
        QCOMPARE(query_value(server->requests_to("/api/get_receptions.php").back(), "search"), std::string());
        QCOMPARE(l->lbl_page->text(), QStringLiteral("صفحه 1"));
        QCOMPARE(l->proxy->rowCount(), 50);
        QVERIFY(!l->btn_prev->isEnabled());

        // Blanks only count as empty too: no "search" is sent.
        go_to_page(*l, 2);
        server->clear_requests();
        QTest::keyClicks(l->search, "  ");
        QCOMPARE(page_offsets(), (std::vector<int>{0, 0}));
        for (const auto& r : server->requests_to("/api/get_receptions.php"))
            QCOMPARE(query_value(r, "search"), std::string());
        QCOMPARE(l->lbl_page->text(), QStringLiteral("صفحه 1"));
    }

    // The mileage column draws its numbers in Persian digits; the cell keeps the number.
    void mileages_are_shown_in_persian_digits() {
        messages::Recorder rec;
        auto l = open_list();
        QVERIFY(l);
        const QModelIndex cell = l->proxy->index(row_of(*l, 5), ReceptionTableModel::COL_KILOMETER);
        auto* delegate = qobject_cast<QStyledItemDelegate*>(
            l->table->itemDelegateForColumn(ReceptionTableModel::COL_KILOMETER));
        QVERIFY(delegate);
        QCOMPARE(cell.data().toInt(), 10005);
        // As the desk's locale writes the number (grouped or not), in Persian digits.
        QCOMPARE(delegate->displayText(cell.data(), QLocale()).remove(QChar(0x200E)),
                 core::persian_digits(QLocale().toString(10005)));
        QVERIFY(delegate->displayText(cell.data(), QLocale()).contains(QStringLiteral("۱۰")));
    }

    // The page filter reads what is typed by the free customers' rule: digits of the three
    // scripts, the Arabic yeh and kaf, letter case; over heram, chassis, name and mobile.
    void search_folds_digits_and_letters_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<int>>("ids");
        QTest::newRow("Latin digits") << "8123" << QList<int>{3};
        QTest::newRow("heram in Persian digits") << "۸۱۲۳" << QList<int>{3};
        QTest::newRow("heram in Arabic-Indic digits") << "٨١٢٣" << QList<int>{3};
        QTest::newRow("chassis in lower case, Persian digits") << "vin۱۱" << QList<int>{11};
        QTest::newRow("name with the Arabic yeh and kaf") << "علي كريمي" << QList<int>{4};
        QTest::newRow("name with the Persian letters") << "علی کریمی" << QList<int>{4};
        QTest::newRow("mobile") << "۰۹۳۵۱۱۱" << QList<int>{5};
        QTest::newRow("blanks around") << "  VIN11  " << QList<int>{11};
        QTest::newRow("nothing") << "zzz" << QList<int>{};
    }
    void search_folds_digits_and_letters() {
        QFETCH(QString, typed);
        QFETCH(QList<int>, ids);
        messages::Recorder rec;
        {
            std::lock_guard lock(backend->mutex);
            backend->receptions[2]["heram_number"] = 8123;
            backend->receptions[3]["customer_name"] = "علی کریمی";
            backend->receptions[4]["mobile"] = "09351112233";
        }
        auto l = open_list();
        QVERIFY(l);
        l->search->setFocus();
        testing_support::type_text(l->search, typed);
        QList<int> shown;
        for (int id = 1; id <= 12; ++id)
            if (row_of(*l, id) >= 0) shown << id;
        QCOMPARE(shown, ids);
    }

    // A page the backend cannot give is no empty page: the rows stay, a banner says the list
    // is not up to date, the page label and buttons stay; a later load that works removes it.
    void failed_load_keeps_the_rows_and_shows_the_banner_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::newRow("server error") << 500 << "<html>Internal Server Error</html>";
        QTest::newRow("refusal") << 200 << R"({"status": "error", "message": "نشست معتبر نیست"})";
    }
    void failed_load_keeps_the_rows_and_shows_the_banner() {
        QFETCH(int, status);
        QFETCH(QString, body);
        messages::Recorder rec;
        backend->fill(120);
        auto l = open_list();
        QVERIFY(l);
        QVERIFY(!l->banner->isVisible());
        go_to_page(*l, 2);
        server->set_reply("/api/get_receptions.php", CannedReply::json(body.toStdString(), status));
        QTest::mouseClick(l->btn_next, Qt::LeftButton);  // page 3 cannot be loaded
        QVERIFY(l->banner->isVisible());
        QCOMPARE(l->banner->lbl_text->text(), QStringLiteral("⚠️ ارتباط با سرور برقرار نیست — فهرست "
                                                             "به‌روز نیست"));
        QCOMPARE(l->proxy->rowCount(), 50);
        QVERIFY(row_of(*l, 51) >= 0);  // still page 2
        QCOMPARE(l->lbl_page->text(), QStringLiteral("صفحه 2"));
        QCOMPARE(l->current_offset, 50);
        QCOMPARE(rec.count(), 0);  // the banner tells it, no box
        l->refresh(false);         // the main window's tab switch
        QVERIFY(l->banner->isVisible());
        // The backend answers again: the banner's button loads the page and the banner goes.
        backend->install(*server);
        QTest::mouseClick(l->banner->btn_retry, Qt::LeftButton);
        QVERIFY(!l->banner->isVisible());
        QCOMPARE(l->lbl_page->text(), QStringLiteral("صفحه 2"));
        QVERIFY(row_of(*l, 51) >= 0);
    }

    void a_failed_page_load_keeps_label_and_buttons() {
        messages::Recorder rec;
        backend->fill(60);
        struct Throwing : ReceptionTableModel {
            using ReceptionTableModel::ReceptionTableModel;
            bool fail = false;
            std::vector<Json> fetch_page(int limit, int offset, const std::optional<QString>& q) override {
                if (fail) throw std::runtime_error("backend exploded");
                return ReceptionTableModel::fetch_page(limit, offset, q);
            }
        };
        auto l = open_list();
        QVERIFY(l);
        auto* throwing = new Throwing(l.get());
        l->model = throwing;
        l->proxy->setSourceModel(throwing);
        l->refresh(true);
        QVERIFY(l->btn_next->isEnabled());
        throwing->fail = true;
        QTest::mouseClick(l->btn_refresh, Qt::LeftButton);
        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().kind, Kind::Critical);
        QCOMPARE(rec.last().text, QStringLiteral("خطا در دریافت اطلاعات پذیرش‌ها:\nbackend exploded"));
        QCOMPARE(l->lbl_page->text(), QStringLiteral("صفحه 1"));
        QVERIFY(l->btn_next->isEnabled());
    }

    // What the clerk is told after the robot ran, and the list locked while it runs and
    // usable again after.
    void registration_busy_state_and_report_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("screenshot");
        QTest::addColumn<bool>("raise");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("reloads");
        QTest::addColumn<QString>("tracking_code");  // what the robot read from the portal
        QTest::addColumn<bool>("uncertain");         // the robot could not read the portal's answer
        QTest::addColumn<QString>("portal_text");    // the portal's own words about the car
        QTest::newRow("success") << "SUCCESS"
                                 << "" << false << int(Kind::Information) << "موفق"
                                 << "اطلاعات خودرو با موفقیت در سایت ثبت شد." << true << "" << false << "";
        QTest::newRow("success with its tracking code")
            << "SUCCESS"
            << "" << false << int(Kind::Information) << "موفق"
            << "اطلاعات خودرو با موفقیت در سایت ثبت شد.\n\nکد رهگیری: 1403-77125" << true << "1403-77125"
            << false << "";
        // A failure's box reloads the page too: the row shows what the backend now knows.
        QTest::newRow("failed with screenshot")
            << "FAILED"
            << "screenshots/reception_3_20250101_101010.png" << false << int(Kind::Warning)
            << "خطا در ثبت سایت"
            << "وضعیت عملیات: سایت پذیرش را ثبت نکرد یا ربات در میانه کار با خطا متوقف شد؛ پیام سایت و تصویر "
               "را "
               "ببینید.\n(FAILED)\n\nتصویر خطا:\nscreenshots/reception_3_20250101_101010.png"
            << true << "" << false << "";
        QTest::newRow("not found, no screenshot")
            << "NOT_FOUND"
            << "" << false << int(Kind::Warning) << "خطا در ثبت سایت"
            << "وضعیت عملیات: این پرونده در سرور پیدا نشد یا ارتباط با سرور "
               "برقرار نشد.\n(NOT_FOUND)"
            << true << "" << false << "";
        // After the final submit the portal's answer could not be read (the page closed): the
        // car may be registered, and the box says to look on the portal before sending it again.
        QTest::newRow("uncertain: the page closed after the final submit")
            << "FAILED_PAGE_CLOSED"
            << "screenshots/reception_3_20250101_101010_result.png" << false << int(Kind::Warning)
            << "نتیجه نامعلوم"
            << "نتیجه نامعلوم — پیش از ثبت دوباره در سایت بررسی شود\n"
               "ممکن است خودرو هم‌اکنون در سایت ثبت شده باشد.\n\n"
               "وضعیت عملیات: پنجره مرورگر پیش از پایان کار بسته شد یا کار ربات متوقف "
               "شد.\n(FAILED_PAGE_CLOSED)"
               "\n\nتصویر خطا:\nscreenshots/reception_3_20250101_101010_result.png"
            << true << "" << true << "";
        QTest::newRow("uncertain: no answer")
            << "FAILED_NO_ALERT"
            << "" << false << int(Kind::Warning) << "نتیجه نامعلوم"
            << "نتیجه نامعلوم — پیش از ثبت دوباره در سایت بررسی شود\n"
               "ممکن است خودرو هم‌اکنون در سایت ثبت شده باشد.\n\n"
               "وضعیت عملیات: پس از ثبت نهایی، سایت در مهلت مقرر پاسخی نشان نداد؛ ممکن است پذیرش ثبت شده "
               "باشد.\n(FAILED_NO_ALERT)"
            << true << "" << true << "";
        // The portal says it already has the car (or says success in other words): the box says
        // the result is unknown, never that the portal refused, with the portal's words under it.
        QTest::newRow("uncertain: the portal's answer says neither yes nor no")
            << "FAILED"
            << "screenshots/reception_3_failure_alert.png" << false << int(Kind::Warning) << "نتیجه نامعلوم"
            << "نتیجه نامعلوم — پیش از ثبت دوباره در سایت بررسی شود\n"
               "ممکن است خودرو هم‌اکنون در سایت ثبت شده باشد.\n\n"
               "وضعیت عملیات: پس از ثبت نهایی، پاسخ سایت روشن نبود یا خوانده نشد؛ معلوم نیست پذیرش ثبت شده "
               "است یا نه.\n(FAILED)\n\nپیام سایت:\nشماره شاسی قبلاً پذیرش شده است خطا"
               "\n\nتصویر خطا:\nscreenshots/reception_3_failure_alert.png"
            << true << "" << true << "شماره شاسی قبلاً پذیرش شده است خطا";
        // The portal refused the car: its own words come once, under the sentence.
        QTest::newRow("refused by the portal's result box")
            << "FAILED"
            << "screenshots/reception_53_failure_alert.png" << false << int(Kind::Warning)
            << "خطا در ثبت سایت"
            << "وضعیت عملیات: سایت پذیرش را ثبت نکرد یا ربات در میانه کار با خطا متوقف شد؛ پیام سایت و تصویر "
               "را ببینید.\n(FAILED)\n\nپیام سایت:\nشماره شاسی در سامانه فعال نیست"
               "\n\nتصویر خطا:\nscreenshots/reception_53_failure_alert.png"
            << true << "" << false << "شماره شاسی در سامانه فعال نیست";
        // The portal's error page: the word carries its title, said once, under the sentence.
        QTest::newRow("refused by the portal's error page")
            << "FAILED: سامانه درخواست را نپذیرفت (HTTP 500): کد ملی مالک نامعتبر است"
            << "" << false << int(Kind::Warning) << "خطا در ثبت سایت"
            << "وضعیت عملیات: سایت پذیرش را ثبت نکرد.\n(FAILED)\n\nپیام سایت:\nکد ملی مالک نامعتبر است"
            << true << "" << false << "کد ملی مالک نامعتبر است";
        // A word that carries the robot's own error (a time-out): its text is the error's detail,
        // never shown as the portal's words.
        QTest::newRow("the robot's own error after the word")
            << "FAILED: Timeout 5000 ms exceeded waiting for #btnSabt"
            << "" << false << int(Kind::Warning) << "خطا در ثبت سایت"
            << "وضعیت عملیات: سایت پذیرش را ثبت نکرد.\n(FAILED)\n\nجزئیات خطا:\nTimeout 5000 ms exceeded waiting for "
               "#btnSabt"
            << true << "" << false << "";
        QTest::newRow("error raised in the robot")
            << ""
            << "" << true << int(Kind::Critical) << "خطای سیستم"
            << "خطا هنگام ثبت در سایت:\nrobot exploded" << false << "" << false << "";
    }
    void registration_busy_state_and_report() {
        QFETCH(QString, status);
        QFETCH(QString, screenshot);
        QFETCH(bool, raise);
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(bool, reloads);
        QFETCH(QString, tracking_code);
        QFETCH(bool, uncertain);
        QFETCH(QString, portal_text);
        messages::Recorder rec;
        backend->fill(150);
        HeldRobot robot;
        robot.raise = raise;
        robot.portal_text = portal_text;
        robot.tracking_code = tracking_code;
        robot.uncertain = uncertain;
        robot.captcha_seconds = 118;
        robot.result = {status, screenshot.isEmpty() ? std::nullopt : std::optional<QString>(screenshot)};
        RobotGuard guard;
        auto l = open_list(&guard);
        QVERIFY(l);
        l->submit = robot.submit();
        QTest::mouseClick(l->btn_next, Qt::LeftButton);  // page 2, so that both page buttons matter
        QVERIFY(l->btn_prev->isEnabled());
        server->clear_requests();

        rec.set_next_answer(QMessageBox::Yes);
        press_button(*l, row_of(*l, 53), ActionButtonDelegate::Register);
        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().text, QStringLiteral("آیا از ثبت خودروی زیر در سایت مطمئن هستید؟\n\nVIN: VIN53"));
        QVERIFY(l->busy());
        QVERIFY(guard.busy());
        QVERIFY(!l->table->isEnabled());
        QVERIFY(!l->btn_refresh->isEnabled());
        QVERIFY(!l->btn_statements->isEnabled());
        QVERIFY(!l->btn_prev->isEnabled());
        QVERIFY(!l->btn_next->isEnabled());
        QCOMPARE(l->btn_refresh->text(), BUSY_TEXT);
        QVERIFY(l->search->isEnabled());
        QTRY_COMPARE(robot.calls.load(), 1);
        // The robot waits for the person at the captcha: the list says so, with the time left.
        QTRY_VERIFY(!l->captcha->isHidden());
        QCOMPARE(l->captcha->text(), QStringLiteral("⌨️ کد امنیتی را در پنجره مرورگر وارد کنید — ۱۱۸ ثانیه "
                                                    "باقی است"));
        // A second press on the locked table starts nothing.
        press_button(*l, row_of(*l, 54), ActionButtonDelegate::Register);
        QCOMPARE(rec.count(), 1);
        // The tab shown again while it runs reloads the page but keeps the lock.
        l->refresh();
        QVERIFY(!l->btn_prev->isEnabled());
        QVERIFY(!l->btn_next->isEnabled());
        server->clear_requests();

        if (uncertain) {  // as the run tells the backend
            std::lock_guard lock(backend->mutex);
            backend->receptions[52]["portal_status"] = "uncertain";
        }
        robot.release();
        QTRY_VERIFY(!l->busy());
        QVERIFY(l->captcha->isHidden());
        QCOMPARE(robot.last_id, Json(53));
        QCOMPARE(rec.count(), 2);
        QCOMPARE(int(rec.last().kind), kind);
        QCOMPARE(rec.last().title, title);
        QCOMPARE(rec.last().text, text);
        QVERIFY(l->table->isEnabled());
        QVERIFY(l->btn_refresh->isEnabled());
        QVERIFY(l->btn_statements->isEnabled());
        QVERIFY(l->btn_prev->isEnabled());
        QVERIFY(l->btn_next->isEnabled());
        QCOMPARE(l->btn_refresh->text(), REFRESH_TEXT);
        QCOMPARE(page_offsets(), reloads ? std::vector<int>{50} : std::vector<int>{});
        if (uncertain) {
            // Reloaded behind the box: the row's button asks for a look at the portal at once.
            const auto shown = l->get_reception_from_proxy_index(l->proxy->index(row_of(*l, 53), 0));
            QVERIFY(shown);
            QCOMPARE(ReceptionList::portal_state_of(*shown), ActionButtonDelegate::PortalState::Uncertain);
        }
        // The thread ends, deletes itself with its worker, and the list and the guard forget it.
        QTRY_VERIFY(!l->register_thread);
        QVERIFY(!l->register_worker);
        QTRY_VERIFY(!guard.busy());
    }

    // A registration that ends while the clerk has already started the next one (its report
    // came, the table unlocked, the clerk pressed another row): the first thread's end
    // forgets only its own run, so the running one is still known, and stopped when the list
    // goes.
    void an_ended_registration_leaves_the_next_one_alone() {
        messages::Recorder rec;
        HeldRobot robot;
        std::atomic<bool> first{true};
        auto held = robot.submit();
        RobotGuard guard;
        auto l = open_list(&guard);
        QVERIFY(l);
        l->submit = [&first, held](const Json& id, portal::RobotStop* stop,
                                   const RegisterToSiteWorker::Hooks& hooks) -> portal::SubmitResult {
            if (first.exchange(false)) return {QStringLiteral("NOT_FOUND"), std::nullopt};
            return held(id, stop, hooks);
        };
        QPointer<QThread> second;
        rec.set_next_answer(QMessageBox::Yes);
        press_button(*l, row_of(*l, 1), ActionButtonDelegate::Register);
        QPointer<QThread> ended = l->register_thread;
        QVERIFY(ended && l->register_worker);
        // After the list's own slot (and the reload behind its box, as a clerk's click comes
        // after it): the report box is up, the table unlocked again.
        connect(l->register_worker, &RegisterToSiteWorker::finished, l.get(), [&] {
            report_gate::deliver(l.get(), [&] {
                QVERIFY(!l->busy());
                rec.set_next_answer(QMessageBox::Yes);
                press_button(*l, row_of(*l, 2), ActionButtonDelegate::Register);
                second = l->register_thread;
            });
        });
        QTRY_VERIFY(second);
        QTRY_VERIFY(!ended);  // the first thread has finished and is gone
        QCOMPARE(l->register_thread.data(), second.data());
        QVERIFY(l->register_worker);
        QVERIFY(l->busy());
        QTRY_COMPARE(robot.calls.load(), 1);
        QCOMPARE(robot.last_id, Json(2));
        // The list going away stops the run it knows, within the guard's limit.
        l.reset();
        QVERIFY(robot.saw_stop);
        QTRY_VERIFY(!second);
        QTRY_VERIFY(!guard.busy());
    }

    // A registration that ends while the list waits for a slow page (the clerk emptied the
    // search box): its report waits until that reload has returned, then shows its box and
    // reloads, so the page shows the car as the backend now knows it, registered.
    void a_report_during_a_slow_reload_waits_for_it() {
        messages::Recorder rec;
        HeldRobot robot;
        RobotGuard guard;
        auto l = open_list(&guard);
        QVERIFY(l);
        l->submit = robot.submit();
        rec.set_next_answer(QMessageBox::Yes);
        press_button(*l, row_of(*l, 5), ActionButtonDelegate::Register);
        QTRY_COMPARE(robot.calls.load(), 1);
        QPointer<QThread> run = l->register_thread;
        QTest::keyClicks(l->search, QStringLiteral("V"));
        {
            std::lock_guard lock(backend->mutex);
            backend->hold_next_page = true;
        }
        // While the list waits for the page: the backend learns of the registration, the robot
        // ends, and its report is taken off the queue; then the page's (older) reply comes.
        int boxes_inside = -1;
        int step = 0;
        QTimer driver;
        driver.setInterval(5);
        connect(&driver, &QTimer::timeout, [&] {
            if (step == 0 && backend->holding_a_page()) {
                {
                    std::lock_guard lock(backend->mutex);
                    backend->receptions[4]["portal_status"] = "success";
                    backend->receptions[4]["tracking_code"] = "TRK-5";
                }
                robot.release();
                step = 1;
            } else if (step == 1 && (!run || run->isFinished())) {
                QCoreApplication::sendPostedEvents();
                boxes_inside = rec.count();
                backend->release_page();
                step = 2;
                driver.stop();
            }
        });
        driver.start();
        QTest::keyClick(l->search, Qt::Key_Backspace);  // the search emptied: the first page again
        QCOMPARE(step, 2);
        QCOMPARE(boxes_inside, 1);  // only the question: the report was held
        QTRY_COMPARE(rec.count(), 2);
        QCOMPARE(rec.last().text, QStringLiteral("اطلاعات خودرو با موفقیت در سایت ثبت شد."));
        QVERIFY(!l->busy());
        const auto shown = l->get_reception_from_proxy_index(l->proxy->index(row_of(*l, 5), 0));
        QVERIFY(shown);
        QCOMPARE(ReceptionList::portal_state_of(*shown), ActionButtonDelegate::PortalState::Registered);
        QCOMPARE(button_fill(*l, row_of(*l, 5), 0), QColor("#334155"));
    }

    // The backend that keeps the portal state: a registered row says so and asks before
    // registering again, No the default.
    void already_registered_rows() {
        messages::Recorder rec;
        {
            std::lock_guard lock(backend->mutex);
            backend->receptions[0]["portal_status"] = "success";
            backend->receptions[0]["tracking_code"] = "TRK-991";
            backend->receptions[1]["portal_status"] = "pending";
            backend->receptions[1]["tracking_code"] = nullptr;
            backend->receptions[3]["portal_status"] = "failed";
            backend->receptions[3]["error_message"] = "FAILED: شماره شاسی قبلاً پذیرش شده است";
        }
        HeldRobot robot;
        auto l = open_list();
        QVERIFY(l);
        l->submit = robot.submit();
        const int registered = row_of(*l, 1), pending = row_of(*l, 2), plain = row_of(*l, 3), failed = row_of(*l, 4);
        QCOMPARE(button_fill(*l, registered, 0), QColor("#334155"));
        QCOMPARE(button_fill(*l, failed, 0), QColor("#b45309"));
        QCOMPARE(ActionButtonDelegate::register_label(ActionButtonDelegate::PortalState::Failed),
                 QStringLiteral("⚠️ ثبت مجدد"));
        QCOMPARE(button_fill(*l, pending, 0), QColor("#059669"));
        QCOMPARE(button_fill(*l, plain, 0), QColor("#059669"));  // no such key at all
        QCOMPARE(button_fill(*l, registered, 1), QColor("#2563eb"));
        QCOMPARE(button_fill(*l, registered, 2), QColor("#dc2626"));
        QCOMPARE(ActionButtonDelegate::register_label(ActionButtonDelegate::PortalState::Registered), QStringLiteral("✅ ثبت شده"));

        press_button(*l, registered, ActionButtonDelegate::Register);
        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().title, REGISTER_TITLE);
        QVERIFY(rec.last().text.contains(QStringLiteral("قبلاً در سایت ثبت شده")));
        QVERIFY(rec.last().text.contains(QStringLiteral("کد رهگیری: TRK-991")));
        QVERIFY(rec.last().text.contains(QStringLiteral("VIN: VIN1")));
        QVERIFY(!l->busy());  // the default answer is No

        press_button(*l, pending, ActionButtonDelegate::Register);
        QCOMPARE(rec.last().text, QStringLiteral("آیا از ثبت خودروی زیر در سایت مطمئن هستید؟\n\nVIN: VIN2"));

        // A failed one says what the portal said last time, and asks for the second try.
        press_button(*l, failed, ActionButtonDelegate::Register);
        QCOMPARE(rec.last().title, REGISTER_TITLE);
        QCOMPARE(rec.last().text, QStringLiteral("ثبت قبلی این خودرو در سایت ناموفق بود.\n"
                                                 "پیام سایت: FAILED: شماره شاسی قبلاً پذیرش شده است\n\n"
                                                 "آیا از ثبت دوباره خودروی زیر در سایت مطمئن هستید؟\n\nVIN: VIN4"));
        QVERIFY(!l->busy());

        // Yes registers it again.
        rec.set_next_answer(QMessageBox::Yes);
        press_button(*l, registered, ActionButtonDelegate::Register);
        QVERIFY(l->busy());
        robot.release();
        QTRY_VERIFY(!l->register_thread);
        QCOMPARE(robot.last_id, Json(1));
    }

    // A row whose last try ended unread: its button asks for a look at the portal, in amber,
    // and its question says the car may already be registered and when the robot last tried;
    // No is the default, Yes registers it.
    void uncertain_rows() {
        messages::Recorder rec;
        {
            std::lock_guard lock(backend->mutex);
            backend->receptions[2]["portal_status"] = "uncertain";
            backend->receptions[2]["error_message"] = "نتیجه نامعلوم — پیش از ثبت دوباره در سایت بررسی شود";
            backend->receptions[2]["updated_at"] = "2027-01-02 09:14:05";
            backend->receptions[5]["portal_status"] = "failed";
            backend->receptions[5]["error_message"] = "نتیجه نامعلوم — پیش از ثبت دوباره در سایت بررسی شود";
        }
        HeldRobot robot;
        auto l = open_list();
        QVERIFY(l);
        l->submit = robot.submit();
        QCOMPARE(ActionButtonDelegate::register_label(ActionButtonDelegate::PortalState::Uncertain),
                 QStringLiteral("❓ بررسی در سایت"));
        for (long long id : {3, 6}) {
            QCOMPARE(ReceptionList::portal_state_of(backend->receptions[size_t(id - 1)]),
                     ActionButtonDelegate::PortalState::Uncertain);
            QCOMPARE(button_fill(*l, row_of(*l, id), 0), QColor("#d97706"));
        }
        press_button(*l, row_of(*l, 3), ActionButtonDelegate::Register);
        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().title, REGISTER_TITLE);
        QCOMPARE(rec.last().text, QStringLiteral("نتیجه آخرین ثبت این خودرو در سایت نامعلوم ماند؛ ممکن است خودرو "
                                                 "هم‌اکنون در سایت ثبت شده باشد.\nزمان آخرین تلاش: 2027-01-02 09:14:05\n\n"
                                                 "پیش از ثبت دوباره، وجود آن را در سایت بررسی کنید.\n"
                                                 "آیا با این حال دوباره در سایت ثبت شود؟\n\nVIN: VIN3"));
        QVERIFY(!l->busy());  // No, the default
        QCOMPARE(robot.calls.load(), 0);
        press_button(*l, row_of(*l, 6), ActionButtonDelegate::Register);
        QVERIFY(rec.last().text.contains(QStringLiteral("زمان آخرین تلاش: نامشخص")));
        rec.set_next_answer(QMessageBox::Yes);
        press_button(*l, row_of(*l, 3), ActionButtonDelegate::Register);
        QVERIFY(l->busy());
        robot.release();
        QTRY_VERIFY(!l->register_thread);
        QCOMPARE(robot.last_id, Json(3));
    }

    // ---- the batch of pending receptions

    // Nothing the batch could register: the clerk is told so and no robot starts. A backend
    // that refuses the list is an error the clerk reads, never "nothing pending".
    void batch_with_nothing_pending_data() {
        QTest::addColumn<QString>("reply");  // empty: the backend's own list, every car registered
        QTest::addColumn<bool>("refused");
        QTest::newRow("every reception registered") << "" << false;
        QTest::newRow("the backend refuses") << R"({"status": "error", "message": "denied"})" << true;
        QTest::newRow("rows without an id")
            << R"({"status": "success", "data": [{"vin": "X1"}, {"id": null}, {"id": 0}, {"id": ""}, 7]})"
            << false;
    }
    void batch_with_nothing_pending() {
        QFETCH(QString, reply);
        QFETCH(bool, refused);
        messages::Recorder rec;
        backend->fill(3);
        {
            std::lock_guard lock(backend->mutex);
            for (Json& r : backend->receptions) r["portal_status"] = "success";
            if (!reply.isEmpty()) backend->pending_reply = reply.toStdString();
        }
        HeldBatch batch;
        auto l = open_list();
        QVERIFY(l);
        l->batch->submit_batch = batch.submit();
        server->clear_requests();
        QTest::mouseClick(l->btn_batch, Qt::LeftButton);
        QCOMPARE(rec.count(), 1);
        if (refused) {
            QCOMPARE(int(rec.last().kind), int(Kind::Critical));
            QCOMPARE(rec.last().text, QStringLiteral("خطا در دریافت پذیرش‌های ثبت‌نشده:\ndenied"));
        } else {
            QCOMPARE(int(rec.last().kind), int(Kind::Information));
            QCOMPARE(rec.last().text, NOTHING_PENDING);
        }
        QVERIFY(!l->busy());
        QVERIFY(!l->batch->thread);
        QCOMPARE(batch.calls.load(), 0);
        const auto asked = server->requests_to("/api/get_receptions.php");
        QCOMPARE(asked.size(), size_t(1));
        QCOMPARE(query_value(asked[0], "only_pending"), std::string("1"));
    }

    void batch_asks_first_and_no_is_the_default() {
        messages::Recorder rec;
        backend->fill(5);
        {
            std::lock_guard lock(backend->mutex);
            backend->receptions[0]["portal_status"] = "success";
            backend->receptions[3]["portal_status"] = "success";
            backend->receptions[4]["portal_status"] = "failed";  // a failed one is pending again
        }
        HeldBatch batch;
        auto l = open_list();
        QVERIFY(l);
        l->batch->submit_batch = batch.submit();
        QTest::mouseClick(l->btn_batch, Qt::LeftButton);
        QCOMPARE(rec.count(), 1);
        QCOMPARE(int(rec.last().kind), int(Kind::Question));
        QCOMPARE(rec.last().title, BATCH_TITLE);
        QVERIFY2(rec.last().text.startsWith(QStringLiteral("۳ پذیرش هنوز در سایت ثبت نشده است.")),
                 qPrintable(rec.last().text));
        QVERIFY(!l->busy());
        QCOMPARE(batch.calls.load(), 0);
    }

    // Receptions whose last try ended unread are left to the clerk, row by row: the batch
    // question says how many it leaves out and the batch runs without them; with nothing
    // else pending the information box says so too.
    void batch_leaves_the_uncertain_ones_out_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("others pending") << 5;
        QTest::newRow("only uncertain ones") << 2;
    }
    void batch_leaves_the_uncertain_ones_out() {
        QFETCH(int, count);
        messages::Recorder rec;
        backend->fill(count);
        {
            std::lock_guard lock(backend->mutex);
            backend->receptions[0]["portal_status"] = "uncertain";
            // A backend that keeps no such word: the failure's message tells.
            backend->receptions[1]["portal_status"] = "failed";
            backend->receptions[1]["error_message"] = "نتیجه نامعلوم — پیش از ثبت دوباره در سایت بررسی شود";
        }
        HeldBatch batch;
        auto l = open_list();
        QVERIFY(l);
        l->batch->submit_batch = batch.submit();
        const QString skipped = QStringLiteral("۲ پذیرش با نتیجه نامعلوم کنار گذاشته می‌شود");
        if (count == 2) {
            QTest::mouseClick(l->btn_batch, Qt::LeftButton);
            QCOMPARE(rec.count(), 1);
            QCOMPARE(int(rec.last().kind), int(Kind::Information));
            QVERIFY(rec.last().text.startsWith(NOTHING_PENDING));
            QVERIFY2(rec.last().text.contains(skipped), qPrintable(rec.last().text));
            QCOMPARE(batch.calls.load(), 0);
            return;
        }
        rec.set_next_answer(QMessageBox::Yes);
        QTest::mouseClick(l->btn_batch, Qt::LeftButton);
        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().title, BATCH_TITLE);
        QVERIFY2(rec.last().text.startsWith(QStringLiteral("۳ پذیرش هنوز در سایت ثبت نشده است.")),
                 qPrintable(rec.last().text));
        QVERIFY2(rec.last().text.contains(skipped), qPrintable(rec.last().text));
        QTRY_COMPARE(batch.calls.load(), 1);
        {
            std::lock_guard lock(batch.mutex);
            QCOMPARE(batch.ids, (std::vector<Json>{Json(3), Json(4), Json(5)}));
        }
        // The list going away stops the batch.
        l.reset();
        QVERIFY(batch.saw_stop);
    }

    // The batch runs on its thread with the list locked; the progress line follows the cars,
    // the stop button ends it after the car in progress, and the end dialog lists every car.
    void batch_progress_stop_and_report() {
        messages::Recorder rec;
        backend->fill(4);
        {
            std::lock_guard lock(backend->mutex);
            backend->receptions[1]["portal_status"] = "success";
        }
        QTemporaryDir dir;
        const QString shot = dir.filePath(QStringLiteral("reception_3_error.png"));
        {
            QFile f(shot);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("png");
        }
        HeldBatch batch;
        batch.captcha_seconds = 61;
        batch.scripted = {scripted_result("SUCCESS", std::nullopt, "TRK-0001", ""),
                          scripted_result("FAILED", shot, "", "شماره شاسی قبلاً پذیرش شده است")};
        RobotGuard guard;
        auto l = open_list(&guard);
        QVERIFY(l);
        l->batch->submit_batch = batch.submit();
        QVERIFY(!l->batch_bar->isVisible());
        rec.set_next_answer(QMessageBox::Yes);
        QTest::mouseClick(l->btn_batch, Qt::LeftButton);

        QVERIFY(l->busy());
        QVERIFY(guard.busy());
        QVERIFY(!l->table->isEnabled());
        QVERIFY(!l->btn_batch->isEnabled());
        QVERIFY(!l->btn_statements->isEnabled());
        QCOMPARE(l->btn_refresh->text(), BUSY_TEXT);
        QVERIFY(l->batch_bar->isVisible());
        QVERIFY(l->btn_batch_stop->isEnabled());
        QCOMPARE(l->btn_batch_stop->text(), QStringLiteral("⏹ توقف پس از این خودرو"));
        QTRY_COMPARE(l->lbl_batch_progress->text(), QStringLiteral("۱ از ۳ — VIN1"));
        {
            std::lock_guard lock(batch.mutex);
            QCOMPARE(batch.ids, (std::vector<Json>{1, 3, 4}));  // the pending ones, oldest first
        }
        // The batch's one log-in waits for the person: the list says so above the table.
        QTRY_COMPARE(l->captcha->text(), QStringLiteral("⌨️ کد امنیتی را در پنجره مرورگر وارد کنید — ۶۱ "
                                                        "ثانیه باقی است"));
        QVERIFY(l->captcha->isVisible());
        batch.release_one();
        QTRY_COMPARE(l->lbl_batch_progress->text(), QStringLiteral("۲ از ۳ — VIN3"));
        QTRY_VERIFY(l->captcha->isHidden());

        QTest::mouseClick(l->btn_batch_stop, Qt::LeftButton);
        QVERIFY(!l->btn_batch_stop->isEnabled());
        QVERIFY(l->busy());  // the car in progress goes on

        struct Row {
            QString id, vin, customer, status, detail;
            bool has_button;
        };
        QList<Row> rows;
        QStringList status_tips;
        QString summary, title;
        QStringList opened;
        bool button_squeezed = false;
        on_next_modal([&](QWidget* w) {
            auto* d = qobject_cast<BatchResultDialog*>(w);
            if (!d) {
                w->close();
                return;
            }
            title = d->windowTitle();
            summary = d->lbl_summary->text();
            for (int r = 0; r < d->table->rowCount(); ++r) {
                auto text = [&](int c) { return d->table->item(r, c) ? d->table->item(r, c)->text() : QString(); };
                QWidget* holder = d->table->cellWidget(r, BatchResultDialog::COL_SCREENSHOT);
                rows.append({text(BatchResultDialog::COL_ID), text(BatchResultDialog::COL_VIN),
                             text(BatchResultDialog::COL_CUSTOMER), text(BatchResultDialog::COL_STATUS),
                             text(BatchResultDialog::COL_DETAIL), holder != nullptr});
                status_tips.append(d->table->item(r, BatchResultDialog::COL_STATUS)->toolTip());
                if (holder) {
                    // The button has its whole height in the row: its text is not cut.
                    const QPushButton* b = holder->findChild<QPushButton*>();
                    button_squeezed = button_squeezed || b->height() < b->sizeHint().height();
                    d->open_file = [&](const QString& path) {
                        opened.append(path);
                        return true;
                    };
                    QTest::mouseClick(holder->findChild<QPushButton*>(), Qt::LeftButton);
                }
            }
            QTest::mouseClick(d->btn_close, Qt::LeftButton);
        });
        server->clear_requests();
        batch.release_one();
        QTRY_VERIFY(!l->busy());
        QTRY_VERIFY(!rows.isEmpty());
        QCOMPARE(batch.announced.load(), 2);  // the third car never started

        QCOMPARE(title, QStringLiteral("نتیجه ثبت گروهی در سایت"));
        QVERIFY(!button_squeezed);
        QCOMPARE(summary, QStringLiteral("موفق: ۱ — ناموفق: ۱ — انجام نشده: ۱"));
        QCOMPARE(rows.size(), 3);
        const QList<Row> expected = {
            {"1", "VIN1", "Customer 1", portal::status_sentence("SUCCESS"), "TRK-0001", false},
            {"3", "VIN3", "Customer 3", portal::status_sentence("FAILED"), "شماره شاسی قبلاً پذیرش شده است",
             true},
            {"4", "VIN4", "Customer 4", portal::status_sentence("NOT_TRIED"), "ثبت این خودرو شروع نشد.",
             false},
        };
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(rows[i].id, expected[i].id);
            QCOMPARE(rows[i].vin, expected[i].vin);
            QCOMPARE(rows[i].customer, expected[i].customer);
            QCOMPARE(rows[i].status, expected[i].status);
            QCOMPARE(rows[i].detail, expected[i].detail);
            QCOMPARE(rows[i].has_button, expected[i].has_button);
        }
        // The word stays where the pointer rests on the sentence.
        QVERIFY(status_tips.value(2).contains(QStringLiteral("(NOT_TRIED)")));
        QCOMPARE(opened, QStringList{shot});
        QCOMPARE(rec.count(), 1);  // only the question: the outcome is the dialog

        // Unlocked, the bar gone, the page reloaded; the thread ends and is forgotten.
        QVERIFY(!l->batch_bar->isVisible());
        QVERIFY(l->table->isEnabled());
        QVERIFY(l->btn_batch->isEnabled());
        QCOMPARE(l->btn_refresh->text(), REFRESH_TEXT);
        QCOMPARE(page_offsets(), std::vector<int>{0});
        QTRY_VERIFY(!l->batch->thread);
        QTRY_VERIFY(!guard.busy());
    }

    // An error raised inside the batch is shown, and the cars done before it are still listed.
    void batch_error_inside_the_robot() {
        messages::Recorder rec;
        backend->fill(2);
        HeldBatch batch;
        batch.raise_after = 1;
        auto l = open_list();
        QVERIFY(l);
        l->batch->submit_batch = batch.submit();
        int listed = -1;
        on_next_modal([&](QWidget* w) {
            auto* d = qobject_cast<BatchResultDialog*>(w);
            listed = d ? d->table->rowCount() : -2;
            w->close();
        });
        rec.set_next_answer(QMessageBox::Yes);
        QTest::mouseClick(l->btn_batch, Qt::LeftButton);
        batch.release_one();
        QTRY_VERIFY(!l->busy());
        QTRY_COMPARE(listed, 1);
        QCOMPARE(rec.count(), 2);
        QCOMPARE(int(rec.last().kind), int(Kind::Critical));
        QCOMPARE(rec.last().title, QStringLiteral("خطای سیستم"));
        QCOMPARE(rec.last().text, QStringLiteral("خطا هنگام ثبت گروهی در سایت:\nbatch exploded"));
        QVERIFY(!l->batch_bar->isVisible());
        QTRY_VERIFY(!l->batch->thread);
    }

    // Closing the desk mid-batch (the guard's Yes): the robot is stopped, its thread ends, and
    // nobody is shown a report for a run the clerk ended.
    void batch_stopped_by_closing() {
        messages::Recorder rec;
        backend->fill(3);
        HeldBatch batch;
        RobotGuard guard;
        auto l = open_list(&guard);
        QVERIFY(l);
        l->batch->submit_batch = batch.submit();
        bool dialog_shown = false;
        QPointer<QTimer> watch = on_next_modal([&](QWidget* w) {
            dialog_shown = true;
            w->close();
        });
        rec.set_next_answer(QMessageBox::Yes);
        QTest::mouseClick(l->btn_batch, Qt::LeftButton);
        QTRY_COMPARE(batch.announced.load(), 1);
        QVERIFY(guard.stop_all());
        QVERIFY(batch.saw_stop);
        QTRY_VERIFY(!l->busy());
        QTRY_VERIFY(!l->batch->thread);
        QTest::qWait(50);
        QVERIFY(!dialog_shown);
        QCOMPARE(rec.count(), 1);  // the question only
        delete watch.data();
    }

    // The end dialog's screenshot button: the file opens, or the clerk is told why not.
    void batch_result_screenshots_data() {
        QTest::addColumn<bool>("file_exists");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("warning");
        QTest::newRow("opens") << true << true << "";
        QTest::newRow("file gone") << false << true << "فایل تصویر پیدا نشد:\n";
        QTest::newRow("no viewer") << true << false << "باز کردن تصویر ممکن نشد:\n";
    }
    void batch_result_screenshots() {
        QFETCH(bool, file_exists);
        QFETCH(bool, opens);
        QFETCH(QString, warning);
        messages::Recorder rec;
        QTemporaryDir dir;
        const QString shot = dir.filePath(QStringLiteral("no_alert.png"));
        if (file_exists) {
            QFile f(shot);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QList<portal::BatchItemResult> results = {
            {Json(9), "VIN9", "Customer 9", "FAILED_NO_ALERT", shot, {}, {}},
            {Json(10), "VIN10", "Customer 10", "EMPTY_VIN", QString(), {}, {}},  // an empty path: no button
        };
        BatchResultDialog d(results);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QVERIFY(!d.table->cellWidget(1, BatchResultDialog::COL_SCREENSHOT));
        QCOMPARE(d.table->item(1, BatchResultDialog::COL_DETAIL)->text(), QStringLiteral("—"));
        QStringList opened;
        d.open_file = [&](const QString& path) {
            opened.append(path);
            return opens;
        };
        QTest::mouseClick(d.table->cellWidget(0, BatchResultDialog::COL_SCREENSHOT)->findChild<QPushButton*>(),
                          Qt::LeftButton);
        if (warning.isEmpty()) {
            QCOMPARE(rec.count(), 0);
        } else {
            QCOMPARE(rec.count(), 1);
            QCOMPARE(int(rec.last().kind), int(Kind::Warning));
            QCOMPARE(rec.last().text, warning + shot);
        }
        QCOMPARE(opened, file_exists ? QStringList{shot} : QStringList{});
    }

    // The edit dialog shows the reception as the backend has it now; saving reloads the page
    // and closes the dialog.
    void editing_opens_the_backends_record() {
        messages::Recorder rec;
        backend->fill(60);
        backend->by_id_extra = Json{{"customer_name", "Reza Karimi"}, {"fuel_level", 75}, {"belt", 1}};
        auto l = open_list();
        QVERIFY(l);
        QTest::mouseClick(l->btn_next, Qt::LeftButton);
        const int row = row_of(*l, 55);
        QCOMPARE(l->proxy->index(row, 3).data().toString(), QStringLiteral("Customer 55"));
        server->clear_requests();

        QString title, name, fuel;
        bool belt = false, modal = false, rtl = false;
        QSize size;
        on_next_modal([&](QWidget* w) {
            auto* d = qobject_cast<QDialog*>(w);
            auto* form = w->findChild<ReceptionForm*>();
            if (!d || !form) {
                w->close();
                return;
            }
            modal = d->isModal() && d->parent() == l.get();
            rtl = d->layoutDirection() == Qt::RightToLeft;
            title = d->windowTitle();
            size = d->size();
            name = form->customer_name->text();
            fuel = form->fuel->currentText();
            belt = form->light_checkboxes.at(0).second->isChecked();  // the belt light
            QTest::mouseClick(form->btn_save, Qt::LeftButton);
        });
        // The list's short chassis numbers ("VIN55") are saved as they are when the form asks.
        rec.set_next_answer(QMessageBox::Yes);
        press_button(*l, row, ActionButtonDelegate::Edit);
        QVERIFY(modal);
        QVERIFY(rtl);
        QCOMPARE(title, QStringLiteral("ویرایش پذیرش 55"));
        // 920 x 680 as far as the test's small screen allows, never narrower than the form's page.
        const QSize room =
            QGuiApplication::primaryScreen()->availableGeometry().size().shrunkBy(screen_fit::FRAME_ALLOWANCE);
        QCOMPARE(size.height(), std::min(680, room.height()));
        QVERIFY(size.width() >= std::min(920, room.width()) && size.width() <= 920);
        QCOMPARE(name, QStringLiteral("Reza Karimi"));
        QCOMPARE(fuel, QStringLiteral("75"));
        QVERIFY(belt);
        QCOMPARE(query_value(server->requests_to("/api/get_reception_by_id.php").at(0), "id"), std::string("55"));
        const auto updates = server->requests_to("/api/update_reception.php");
        QCOMPARE(updates.size(), size_t(1));
        QCOMPARE(Json::parse(updates[0].body)["customer_name"], Json("Reza Karimi"));
        QCOMPARE(Json::parse(updates[0].body)["id"], Json(55));
        QCOMPARE(rec.last().title, QStringLiteral("موفق"));
        QCOMPARE(page_offsets(), std::vector<int>{50});  // the current page, reloaded
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(l->findChildren<QDialog*>().isEmpty());
    }

    void edit_when_the_backend_has_no_record() {
        messages::Recorder rec;
        server->set_reply("/api/get_reception_by_id.php",
                          CannedReply::json(R"({"status": "success", "data": [1, 2]})"));
        auto l = open_list();
        QVERIFY(l);
        press_button(*l, 0, ActionButtonDelegate::Edit);
        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().kind, Kind::Warning);
        QCOMPARE(rec.last().text, QStringLiteral("اطلاعات پذیرش از سرور دریافت نشد."));
    }

    // The row's context menu prints the reception's sheet, read afresh by id; "ذخیره PDF" in
    // the print dialog writes it. The action column keeps its three buttons and no menu.
    void row_menu_prints_the_sheet() {
        messages::Recorder rec;
        backend->by_id_extra = Json{{"customer_name", "Reza Karimi"}};
        auto l = open_list();
        QVERIFY(l);
        const int row = row_of(*l, 3);
        QVERIFY(row >= 0);
        server->clear_requests();
        QVERIFY(!l->row_menu(l->proxy->index(row, ReceptionList::ACTION_COLUMN)));
        std::unique_ptr<QMenu> menu(l->row_menu(l->proxy->index(row, 1)));
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions()[0]->text(), QStringLiteral("🖨️ چاپ برگه پذیرش"));
        QTemporaryDir dir;
        rec.set_next_answer(QMessageBox::Save);
        rec.set_next_input(dir.filePath("row.pdf"));
        menu->actions()[0]->trigger();
        QCOMPARE(query_value(server->requests_to("/api/get_reception_by_id.php").at(0), "id"), std::string("3"));
        QCOMPARE(server->requests_to("/api/get_statements.php").size(), size_t(1));
        QCOMPARE(rec.shown().at(0).kind, Kind::Print);
        QCOMPARE(rec.last().kind, Kind::Information);
        QVERIFY(testing_support::pdf_text(dir.filePath("row.pdf")).contains(QStringLiteral("Reza Karimi")));
    }

    void rows_without_an_id_are_refused() {
        messages::Recorder rec;
        {
            std::lock_guard lock(backend->mutex);
            backend->receptions[0].erase("id");
            backend->receptions[1]["id"] = 0;
        }
        auto l = open_list();
        QVERIFY(l);
        for (int row : {row_of(*l, 1), row_of(*l, 2)}) {
            for (int which : {0, 1, 2}) {
                rec.clear();
                press_button(*l, row, which);
                QCOMPARE(rec.count(), 1);
                QCOMPARE(rec.last().kind, Kind::Warning);
                QCOMPARE(rec.last().text, QStringLiteral("شناسه پذیرش معتبر نیست."));
            }
        }
        QVERIFY(!l->busy());
        QVERIFY(server->requests_to("/api/get_reception_by_id.php").empty());
    }

    void statements_button() {
        messages::Recorder rec;
        auto l = open_list();
        QVERIFY(l);
        QTest::mouseClick(l->btn_statements, Qt::LeftButton);
        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().kind, Kind::Warning);
        QCOMPARE(rec.last().title, QStringLiteral("هشدار"));
        QCOMPARE(rec.last().text, QStringLiteral("ابتدا یک پذیرش را انتخاب کنید."));

        // Select the fourth row as the clerk does, by clicking one of its cells.
        QTest::mouseClick(l->table->viewport(), Qt::LeftButton, Qt::NoModifier,
                          l->table->visualRect(l->proxy->index(row_of(*l, 4), 2)).center());
        QString title;
        bool no_parent = false, rtl = false;
        on_next_modal([&](QWidget* w) {
            title = w->windowTitle();
            no_parent = qobject_cast<StatementsDialog*>(w) && !w->parentWidget();
            rtl = w->layoutDirection() == Qt::RightToLeft;
            w->close();
        });
        QTest::mouseClick(l->btn_statements, Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("ثبت و مشاهده اظهارات - پذیرش 4"));
        QVERIFY(no_parent);
        QVERIFY(rtl);
        const auto loads = server->requests_to("/api/get_statements.php");
        QCOMPARE(loads.size(), size_t(1));
        QCOMPARE(Json::parse(loads[0].body)["reception_id"], Json(4));
    }

    void normalizing_a_by_id_answer_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("record");  // empty: none
        QTest::newRow("record") << R"({"id": 3})" << R"({"id": 3})";
        QTest::newRow("pair") << R"([true, {"id": 3}])" << R"({"id": 3})";
        QTest::newRow("triple") << R"([true, "ok", {"id": 3}])" << R"({"id": 3})";
        QTest::newRow("failed pair") << R"([false, {"id": 3}])" << "";
        QTest::newRow("payload no record") << R"([true, "ok", [1]])" << "";
        QTest::newRow("list") << R"([{"id": 3}])" << "";
        QTest::newRow("text") << R"("x")" << "";
        QTest::newRow("null") << "null" << "";
    }
    void normalizing_a_by_id_answer() {
        QFETCH(QString, answer);
        QFETCH(QString, record);
        const auto got = ReceptionList::normalize_reception_response(Json::parse(answer.toStdString()));
        if (record.isEmpty()) {
            QVERIFY(!got);
        } else {
            QVERIFY(got);
            QCOMPARE(*got, Json::parse(record.toStdString()));
        }
    }

    // The batch result colours each car by what the portal did: an uncertain ending (posted,
    // its answer unread) is amber, never the red of a refusal that invites sending it again.
    void batch_result_colours_follow_the_outcome() {
        auto item = [](const char* status, bool uncertain) {
            portal::BatchItemResult r;
            r.reception_id = Json(1);
            r.status = QString::fromLatin1(status);
            r.uncertain = uncertain;
            return r;
        };
        const QList<portal::BatchItemResult> results = {item("SUCCESS", false), item("FAILED", false),
                                                        item("FAILED_NO_ALERT", true),
                                                        item("FAILED_PAGE_CLOSED", true), item("NOT_TRIED", false),
                                                        item("ALREADY_REGISTERED", false), item("UNCERTAIN", true)};
        BatchResultDialog d(results);
        auto colour = [&](int row) { return d.table->item(row, BatchResultDialog::COL_STATUS)->foreground().color(); };
        QCOMPARE(colour(0), QColor("#34d399"));
        QCOMPARE(colour(1), QColor("#f87171"));
        QCOMPARE(colour(2), QColor("#fbbf24"));
        QCOMPARE(colour(3), QColor("#fbbf24"));
        QCOMPARE(colour(4), QColor("#94a3b8"));
        // Cars left out for their record's sake were not sent: neutral, or amber when the car
        // may be on the portal; each in its Persian sentence, never the raw word.
        QCOMPARE(colour(5), QColor("#94a3b8"));
        QCOMPARE(colour(6), QColor("#fbbf24"));
        for (int row : {5, 6})
            QCOMPARE(d.table->item(row, BatchResultDialog::COL_STATUS)->text(),
                     portal::status_sentence(results[row].status));
        QCOMPARE(d.lbl_summary->text(), QStringLiteral("موفق: ۱ — ناموفق: ۳ — انجام نشده: ۳"));

        // The portal's error page: its words stand once in the row, in the detail column.
        portal::BatchItemResult refused = item("FAILED", false);
        refused.message = QStringLiteral("سامانه درخواست را نپذیرفت (HTTP 500): کد ملی نامعتبر است");
        refused.status = QStringLiteral("FAILED: ") + refused.message;
        BatchResultDialog one({refused});
        QCOMPARE(one.table->item(0, BatchResultDialog::COL_STATUS)->text(), portal::status_sentence("FAILED:"));
        QCOMPARE(one.table->item(0, BatchResultDialog::COL_DETAIL)->text(), refused.message);
    }
};

QTEST_MAIN(TestReceptionList)
#include "test_reception_list.moc"
