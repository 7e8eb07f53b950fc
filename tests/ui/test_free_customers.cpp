// The free customers tab driven as the clerk drives it, against a real backend stand-in on
// 127.0.0.1: the list and its count, the search, the actions on the selected file and the
// portal registration's button. The registrations here end before any browser starts; the
// whole wizard from this button runs in tests/portal.

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "core/log.h"
#include "free_customer_typing.h"
#include "models/free_customer_proxy_model.h"
#include "models/free_customer_table_model.h"
#include "services/api_client.h"
#include "services/free_customer_api.h"
#include "support/fake_server.h"
#include "ui/free_customers/free_customer_edit_form.h"
#include "ui/free_customers/free_customers.h"
#include "ui/shell/messages.h"
#include "ui/widgets/offline_banner.h"
#include "ui/widgets/wrap_button.h"

using testing_support::CannedReply;
using testing_support::FakeServer;

namespace {

const std::string LIST = "/api/free_customer_list.php";
const std::string GET = "/api/free_customer_get.php";
const std::string GET_BY_ID = "/api/free_customer_get_by_id.php";
const std::string KM = "/api/free_customer_update_kilometer.php";
const std::string DELETE = "/api/free_customer_delete.php";
const std::string ROBOT = "/api/get_robot_config.php";
const std::string SELECT_FIRST = "لطفاً ابتدا یک مشتری را از جدول انتخاب کنید.";

std::string twelve_files() {
    Json rows = Json::array();
    for (int i = 1; i <= 12; ++i) {
        Json r = {{"id", 100 + i},
                  {"vin", "NAAP41FE9KJ1234" + std::to_string(10 + i)},
                  {"customer_name", i <= 3 ? "مریم کریمی " + std::to_string(i) : "علی رضایی " + std::to_string(i)},
                  {"mobile", "0912000" + std::to_string(1000 + i)},
                  {"car_kilometer", 12000 + i}};
        rows.push_back(r);
    }
    return Json({{"status", "success"}, {"data", rows}}).dump();
}

// Runs `action` on the next modal dialog as soon as it is shown, then closes it; the caller
// then opens it (exec blocks until it is closed).
void on_next_modal(const std::function<void(QWidget*)>& action, bool* seen) {
    auto* timer = new QTimer(QApplication::activeWindow());
    auto deadline = std::make_shared<QDeadlineTimer>(10000);
    QObject::connect(timer, &QTimer::timeout, [timer, action, seen, deadline] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal && !deadline->hasExpired()) return;
        timer->stop();
        timer->deleteLater();
        if (!modal) return;
        *seen = true;
        action(modal);
        modal->close();
    });
    timer->start(10);
}

}  // namespace

class TestFreeCustomers : public QObject {
    Q_OBJECT
    std::unique_ptr<FakeServer> server;
    std::unique_ptr<FreeCustomerAPI> api;
    std::unique_ptr<FreeCustomersWidget> view;
    std::unique_ptr<messages::Recorder> boxes;
    QTemporaryDir work;
    QString cwd;

    void select_row(int proxy_row) {
        const QRect cell = view->table->visualRect(view->proxy_model->index(proxy_row, 1));
        QTest::mouseClick(view->table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QCOMPARE(view->table->selectionModel()->selectedRows().size(), 1);
    }
    void load() {
        QTest::mouseClick(view->btn_refresh, Qt::LeftButton);
        QCOMPARE(view->model->rowCount(), 12);
    }

private slots:
    void initTestCase() {
        cwd = QDir::currentPath();
        QDir::setCurrent(work.path());  // the robot log and screenshots land here
        logging::configure(work.filePath("robot_log.log"));
    }
    void cleanupTestCase() {
        logging::shutdown();
        QDir::setCurrent(cwd);
    }
    void init() {
        server = std::make_unique<FakeServer>();
        server->set_reply(LIST, CannedReply::json(twelve_files()));
        qputenv("VELMARAN_API_URL", server->base_url("/api").toUtf8());
        api = std::make_unique<FreeCustomerAPI>(server->base_url("/api"), 5);
        boxes = std::make_unique<messages::Recorder>();
        view = std::make_unique<FreeCustomersWidget>(api.get());
        view->resize(1200, 700);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }
    void cleanup() {
        view.reset();
        boxes.reset();
        api.reset();
        server.reset();
        qunsetenv("VELMARAN_CHROME");
    }

    void layout_and_look() {
        QCOMPARE(view->btn_submit_site->text(), QString("🌐 ثبت در سایت MVM"));
        {
            // Given room, each button is one line of 38 px.
            view->resize(1800, 700);
            QTRY_COMPARE(view->width(), 1800);
            QApplication::processEvents();
            QCOMPARE(view->btn_refresh->height(), 38);
            QCOMPARE(view->btn_edit_customer->height(), 38);
            view->resize(1200, 700);
            QTRY_COMPARE(view->width(), 1200);
        }
        QCOMPARE(view->btn_submit_site->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(view->txt_search->isClearButtonEnabled());
        QCOMPARE(view->table->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(view->table->selectionMode(), QAbstractItemView::SingleSelection);
        QVERIFY(!view->table->verticalHeader()->isVisible());
        QCOMPARE(view->table->verticalHeader()->defaultSectionSize(), 40);
        // The name takes the width the other columns leave.
        for (int c = 0; c < view->model->columnCount(); ++c)
            QCOMPARE(view->table->horizontalHeader()->sectionResizeMode(c),
                     c == FreeCustomerTableModel::ColName ? QHeaderView::Stretch : QHeaderView::Fixed);
        QVERIFY(!view->table->isSortingEnabled());
        // Right to left: the delete button sits at the right edge, the edit button at the left.
        view->setLayoutDirection(Qt::RightToLeft);
        QApplication::processEvents();
        QVERIFY(view->btn_delete->geometry().left() > view->btn_edit_customer->geometry().right());
        // Nothing is loaded until the tab is shown (refresh).
        QCOMPARE(server->request_count(), size_t(0));
    }

    // In the main window on a 1366 x 768 screen the tab is about 898 px wide: the chassis column
    // still holds a whole VIN, and the seven buttons keep their whole texts, on more lines where
    // one is too short, each button tall enough for its lines.
    void fits_the_small_desk() {
        load();
        view->resize(898, 520);
        QTRY_COMPARE(view->width(), 898);
        QApplication::processEvents();
        const QModelIndex vin = view->proxy_model->index(0, FreeCustomerTableModel::ColVin);
        QCOMPARE(vin.data().toString().size(), 17);
        QStyleOptionViewItem option;
        option.initFrom(view->table->viewport());
        option.rect = view->table->visualRect(vin);
        QVERIFY(view->table->itemDelegateForIndex(vin)->sizeHint(option, vin).width() <=
                view->table->columnWidth(FreeCustomerTableModel::ColVin));
        int two_lines = 0;
        for (QPushButton* b : {view->btn_delete, view->btn_refresh, view->btn_edit_km, view->btn_submit_site,
                               view->btn_statements, view->btn_edit_customer, view->btn_new_customer}) {
            auto* wrapping = qobject_cast<WrapButton*>(b);
            QVERIFY(wrapping);
            const QStringList lines = wrapping->shown_lines();
            QCOMPARE(lines.join(QLatin1Char(' ')), b->text());
            if (lines.size() > 1) {
                ++two_lines;
                QVERIFY2(b->height() >= int(lines.size()) * b->fontMetrics().lineSpacing(),
                         qPrintable(b->text()));
            }
        }
        QVERIFY(two_lines > 0);
        // Given the room again, each text stands on one line.
        view->resize(1600, 700);
        QTRY_COMPARE(view->width(), 1600);
        QApplication::processEvents();
        QCOMPARE(qobject_cast<WrapButton*>(view->btn_edit_customer)->shown_lines().size(), 1);
    }

    void count_label_and_search() {
        QCOMPARE(view->lbl_result_count->text(), QString());
        load();
        QCOMPARE(view->lbl_result_count->text(), QString("(12 رکورد)"));
        // The clerk types Persian text with the Arabic yeh: it finds the Persian letters.
        free_customer_testing::type_text(view->txt_search, QStringLiteral("مري"));
        QCOMPARE(view->proxy_model->rowCount(), 3);
        QCOMPARE(view->lbl_result_count->text(), QString("(3 از 12 رکورد)"));
        view->txt_search->clear();
        QCOMPARE(view->lbl_result_count->text(), QString("(12 رکورد)"));
        // A search typed before a reload applies to the reloaded list at once.
        free_customer_testing::type_text(view->txt_search, QStringLiteral("۱۰۱"));  // mobile ...1001 / id 101
        const int before = view->proxy_model->rowCount();
        QVERIFY(before >= 1 && before < 12);
        QTest::mouseClick(view->btn_refresh, Qt::LeftButton);
        QCOMPARE(view->proxy_model->rowCount(), before);
        QCOMPARE(view->lbl_result_count->text(), QString("(%1 از 12 رکورد)").arg(before));
        QCOMPARE(server->requests_to(LIST).size(), size_t(2));
    }

    void nothing_selected_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("delete") << "btn_delete";
        QTest::newRow("mileage") << "btn_edit_km";
        QTest::newRow("portal") << "btn_submit_site";
        QTest::newRow("statements") << "btn_statements";
        QTest::newRow("edit") << "btn_edit_customer";
    }
    void nothing_selected() {
        QFETCH(QString, button);
        load();
        server->clear_requests();
        QPushButton* b = button == "btn_delete"     ? view->btn_delete
                         : button == "btn_edit_km"  ? view->btn_edit_km
                         : button == "btn_submit_site" ? view->btn_submit_site
                         : button == "btn_statements"  ? view->btn_statements
                                                       : view->btn_edit_customer;
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(boxes->count(), 1);
        QCOMPARE(boxes->last().kind, messages::Kind::Warning);
        QCOMPARE(boxes->last().title, QString("اخطار"));
        QCOMPARE(boxes->last().text, QString::fromStdString(SELECT_FIRST));
        QCOMPARE(server->request_count(), size_t(0));
        QVERIFY(view->btn_submit_site->isEnabled());
        QVERIFY(!view->register_thread);
    }

    void double_click_under_search_edits_that_row() {
        load();
        // Both read endpoints fail: the form opens with the record as the list holds it.
        server->set_reply(GET, CannedReply::json("{}", 404));
        server->set_reply(GET_BY_ID, CannedReply::json("<html>oops</html>", 500));
        free_customer_testing::type_text(view->txt_search, QStringLiteral("مریم کریمی 3"));
        QCOMPARE(view->proxy_model->rowCount(), 1);
        QString vin_shown, name_shown;
        bool seen = false;
        on_next_modal(
            [&](QWidget* modal) {
                auto* form = qobject_cast<FreeCustomerEditForm*>(modal);
                QVERIFY(form);
                vin_shown = form->txt_vin->text();
                name_shown = form->txt_name->text();
            },
            &seen);
        const QRect cell = view->table->visualRect(view->proxy_model->index(0, 2));
        // A double-click as a mouse delivers it: the first press, then the double-click.
        QTest::mousePress(view->table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QTest::mouseRelease(view->table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QTest::mouseDClick(view->table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QVERIFY(seen);
        QCOMPARE(vin_shown, QString("NAAP41FE9KJ123413"));
        QCOMPARE(name_shown, QString("مریم کریمی 3"));
        const auto asked = server->requests_to(GET);
        QCOMPARE(asked.size(), size_t(1));
        QCOMPARE(asked[0].query.at(0).second, std::string("103"));
        QCOMPARE(server->requests_to(GET_BY_ID).size(), size_t(1));
    }

    void edit_form_gets_the_full_file() {
        load();
        server->set_reply(GET, CannedReply::json(
                                   R"({"status":"success","data":{"id":105,"vin":"FULLVIN","full_name":"از سرور"}})"));
        select_row(4);
        QString name_shown;
        bool seen = false;
        on_next_modal([&](QWidget* modal) { name_shown = qobject_cast<FreeCustomerEditForm*>(modal)->txt_name->text(); },
                      &seen);
        QTest::mouseClick(view->btn_edit_customer, Qt::LeftButton);
        QVERIFY(seen);
        QCOMPARE(name_shown, QString("از سرور"));
    }

    void edit_form_that_cannot_load() {
        load();
        server->set_reply(GET, CannedReply::json(R"({"id":105,"light_abs":"maybe"})"));
        select_row(4);
        QTest::mouseClick(view->btn_edit_customer, Qt::LeftButton);
        QCOMPARE(boxes->last().kind, messages::Kind::Critical);
        QCOMPARE(boxes->last().title, QString("خطای سیستم"));
        QVERIFY(boxes->last().text.startsWith("خطا در باز کردن فرم ویرایش:\n"));
    }

    // A file whose mileage is stored under `kilometer`: the list and the quick edit read the
    // same pair, and the stored time stamp shows in the desk's calendar.
    void mileage_under_kilometer_and_jalali_time_stamp() {
        Json rows = Json::array({Json{{"id", 201},
                                      {"vin", "NAAP41FE9KJ123411"},
                                      {"customer_name", "سارا"},
                                      {"kilometer", 18500},
                                      {"created_at", "2027-01-02 06:34:51"}}});
        server->set_reply(LIST, CannedReply::json(Json({{"status", "success"}, {"data", rows}}).dump()));
        QTest::mouseClick(view->btn_refresh, Qt::LeftButton);
        QCOMPARE(view->model->rowCount(), 1);
        QCOMPARE(view->proxy_model->index(0, 5).data().toString(), QString("۱۸,۵۰۰ کیلومتر"));
        QCOMPARE(view->proxy_model->index(0, 6).data().toString(), QString("۱۴۰۵/۱۰/۱۲ ۰۶:۳۴"));
        QCOMPARE(view->proxy_model->index(0, 6).data(Qt::ToolTipRole).toString(),
                 QString("زمان دقیق ثبت: ۱۴۰۵/۱۰/۱۲ ۰۶:۳۴:۵۱"));
        select_row(0);
        QTest::mouseClick(view->btn_edit_km, Qt::LeftButton);  // no input scripted: cancelled
        QCOMPARE(boxes->last().kind, messages::Kind::Input);
        QVERIFY2(boxes->last().text.contains("«سارا»"), qPrintable(boxes->last().text));
        QCOMPARE(boxes->last().initial, QString("18500"));
        QCOMPARE(server->requests_to(KM).size(), size_t(0));
    }

    // A list that cannot be loaded is no empty list: the rows shown stay, a banner says the
    // list is not up to date, and its button (or any later successful load) takes it away.
    void failed_load_keeps_the_rows_and_shows_the_banner_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::newRow("server error") << 500 << "<html>Internal Server Error</html>";
        QTest::newRow("refusal") << 200 << R"({"status": "error", "message": "نشست شما معتبر نیست"})";
        QTest::newRow("not JSON") << 200 << "<html>maintenance</html>";
        QTest::newRow("bad request") << 400 << R"({"status": "error"})";
    }
    void failed_load_keeps_the_rows_and_shows_the_banner() {
        QFETCH(int, status);
        QFETCH(QString, body);
        load();
        QVERIFY(!view->banner->isVisible());
        QCOMPARE(view->lbl_result_count->text(), QString("(12 رکورد)"));
        server->set_reply(LIST, CannedReply::json(body.toStdString(), status));
        QTest::mouseClick(view->btn_refresh, Qt::LeftButton);
        QCOMPARE(view->model->rowCount(), 12);
        QCOMPARE(view->lbl_result_count->text(), QString("(12 رکورد)"));
        QVERIFY(view->banner->isVisible());
        QCOMPARE(view->banner->lbl_text->text(), QString("⚠️ ارتباط با سرور برقرار نیست — فهرست به‌روز "
                                                         "نیست"));
        // The tab shown again (the main window's refresh) fails too: still marked.
        view->refresh();
        QVERIFY(view->banner->isVisible());
        QCOMPARE(view->model->rowCount(), 12);
        // The backend is back: retry loads, the banner goes.
        server->set_reply(LIST, CannedReply::json(twelve_files()));
        QTest::mouseClick(view->banner->btn_retry, Qt::LeftButton);
        QVERIFY(!view->banner->isVisible());
        QCOMPARE(view->model->rowCount(), 12);
    }

    void unreachable_backend_shows_the_banner_not_an_empty_database() {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();  // nobody listens there now: the connection is refused
        FreeCustomerAPI dead(QStringLiteral("http://127.0.0.1:%1/api").arg(port), 5);
        FreeCustomersWidget offline(&dead);
        offline.show();
        QVERIFY(QTest::qWaitForWindowExposed(&offline));
        offline.refresh();
        QVERIFY(offline.banner->isVisible());
        QCOMPARE(offline.model->rowCount(), 0);
        QCOMPARE(offline.lbl_result_count->text(), QString());  // no "(0 رکورد)" for a list never loaded
    }

    void quick_mileage_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");  // JSON of car_kilometer, "" when nothing is sent
        QTest::newRow("Persian digits") << "۱۵۰۰۰"
                                        << "15000";
        QTest::newRow("Arabic-Indic digits") << "٢٣٤"
                                             << "234";
        QTest::newRow("spaces around") << "  42 "
                                       << "42";
        QTest::newRow("negative") << "-5"
                                  << "-5";
        QTest::newRow("zero") << "0"
                              << "0";
        // What the list itself shows is taken back.
        QTest::newRow("thousands comma") << "15,000"
                                         << "15000";
        QTest::newRow("as the list shows it") << "۱۸,۵۰۰ کیلومتر"
                                              << "18500";
        QTest::newRow("Persian digits and separator") << "۱۸٬۵۰۰"
                                                      << "18500";
        QTest::newRow("decimal point") << "12.5"
                                       << "";
        QTest::newRow("letters") << "12km"
                                 << "";
        QTest::newRow("beyond any mileage") << "99999999999999999999"
                                            << "";
    }
    void quick_mileage() {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        load();
        server->set_reply(KM, CannedReply::json(R"({"success": true, "message": ""})"));
        select_row(0);
        boxes->set_next_input(typed);
        QTest::mouseClick(view->btn_edit_km, Qt::LeftButton);
        const auto km = server->requests_to(KM);
        if (sent.isEmpty()) {
            QCOMPARE(km.size(), size_t(0));
            QCOMPARE(boxes->last().kind, messages::Kind::Warning);
            QCOMPARE(boxes->last().text,
                     QString("لطفاً کیلومتر را به صورت یک عدد صحیح وارد کنید (مثلاً ۱۸۵۰۰ یا ۱۸,۵۰۰)."));
            return;
        }
        QCOMPARE(km.size(), size_t(1));
        const Json body = Json::parse(km[0].body);
        QCOMPARE(body["id"], Json(101));
        QCOMPARE(QString::fromStdString(body["car_kilometer"].dump()), sent);
        // An empty message from the backend gives the view's own text; the list reloads.
        QCOMPARE(boxes->last().kind, messages::Kind::Information);
        QCOMPARE(boxes->last().text, QString("کیلومتر با موفقیت بروزرسانی شد."));
        QCOMPARE(server->requests_to(LIST).size(), size_t(2));
    }

    void quick_mileage_prompt_and_failure() {
        load();
        server->set_reply(KM, CannedReply::json(R"({"success": false})", 200));
        select_row(4);
        boxes->set_next_input("13000");
        QTest::mouseClick(view->btn_edit_km, Qt::LeftButton);
        const auto shown = boxes->shown();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0].kind, messages::Kind::Input);
        QCOMPARE(shown[0].title, QString("ویرایش سریع کیلومتر"));
        QVERIFY(shown[0].text.contains("کیلومتر جدید برای «علی رضایی 5» را وارد کنید:"));
        QCOMPARE(shown[1].kind, messages::Kind::Critical);
        QCOMPARE(shown[1].text, QString("پاسخ نامشخص"));
        QCOMPARE(server->requests_to(LIST).size(), size_t(1));  // not reloaded after a failure
        // Cancelling sends nothing.
        boxes->clear();
        server->clear_requests();
        boxes->set_next_input("555", false);
        QTest::mouseClick(view->btn_edit_km, Qt::LeftButton);
        QCOMPARE(server->request_count(), size_t(0));
    }

    void delete_asks_first() {
        load();
        server->set_reply(DELETE, CannedReply::json(R"({"status":"success","message":"حذف شد"})"));
        select_row(2);
        boxes->set_next_answer(QMessageBox::No);
        QTest::mouseClick(view->btn_delete, Qt::LeftButton);
        QCOMPARE(server->requests_to(DELETE).size(), size_t(0));
        QCOMPARE(boxes->last().kind, messages::Kind::Question);
        QCOMPARE(boxes->last().title, QString("تایید حذف"));
        QCOMPARE(boxes->last().text, QString("آیا از حذف مشتری آزاد «مریم کریمی 3» با شماره شاسی:\n"
                                             "NAAP41FE9KJ123413\nمطمئن هستید؟\n\n"
                                             "(تمام اظهارات و سوابق وابسته نیز حذف خواهند شد)"));
        boxes->set_next_answer(QMessageBox::Yes);
        QTest::mouseClick(view->btn_delete, Qt::LeftButton);
        const auto sent = server->requests_to(DELETE);
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(Json::parse(sent[0].body)["id"], Json(103));
        QCOMPARE(boxes->last().kind, messages::Kind::Information);
        QCOMPARE(boxes->last().text, QString("حذف شد"));
        QCOMPARE(server->requests_to(LIST).size(), size_t(2));
    }

    // The registration's outcomes that come back without a browser, and an error inside the
    // robot: each time the clerk is told, and the button is back to normal.
    // A file the backend marks registered: the portal button reads "✅ ثبت شده", muted, while
    // it is selected, and registering it again asks first, naming its tracking code; No, the
    // default, starts nothing. Another file's button reads as before.
    void a_registered_file_asks_before_registering_again() {
        Json rows = Json::parse(twelve_files());
        rows["data"][0]["portal_status"] = "success";
        rows["data"][0]["tracking_code"] = "FC-7781";
        server->set_reply(LIST, CannedReply::json(rows.dump()));
        load();
        select_row(0);
        QCOMPARE(view->btn_submit_site->text(), QStringLiteral("✅ ثبت شده"));
        QVERIFY(view->btn_submit_site->isEnabled());
        const QImage muted = view->btn_submit_site->grab().toImage();
        QCOMPARE(muted.pixelColor(muted.width() / 2, 3), QColor("#334155"));
        QTest::mouseClick(view->btn_submit_site, Qt::LeftButton);
        QCOMPARE(boxes->count(), 1);
        QCOMPARE(boxes->last().title, QStringLiteral("تأیید ثبت در سایت"));
        QCOMPARE(boxes->last().text, QStringLiteral("این پرونده قبلاً در سایت ثبت شده است.\nکد رهگیری: FC-7781\n\n"
                                                    "آیا می‌خواهید آن را دوباره در سایت ثبت کنید؟\n\n"
                                                    "👤 نام مشتری: مریم کریمی 1\n🚗 شماره شاسی (VIN): NAAP41FE9KJ123411"));
        QVERIFY(!view->register_thread);
        select_row(1);
        QCOMPARE(view->btn_submit_site->text(), QStringLiteral("🌐 ثبت در سایت MVM"));
        const QImage plain = view->btn_submit_site->grab().toImage();
        QVERIFY(plain.pixelColor(plain.width() / 2, 3) != QColor("#334155"));
    }

    void registration_button_data() {
        QTest::addColumn<QString>("record");  // reply of free_customer_get.php
        QTest::addColumn<QString>("chrome");  // VELMARAN_CHROME for the run
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text_start");
        QTest::newRow("no VIN") << R"({"id": 101, "vin": "  "})" << ""
                                << int(messages::Kind::Warning) << "گزارش ثبت"
                                << "نتیجه عملیات:\nشماره شاسی (VIN) این پرونده خالی است؛ ابتدا آن را وارد کنید.\n(EMPTY_VIN)";
        QTest::newRow("no record") << "{}" << "" << int(messages::Kind::Warning) << "گزارش ثبت"
                                   << "نتیجه عملیات:\nاین پرونده در سرور پیدا نشد یا ارتباط با سرور برقرار نشد.\n(NOT_FOUND)";
        QTest::newRow("Chrome missing") << R"({"id": 101, "vin": "naap41fe9kj123456"})"
                                        << "/nonexistent/velmaran-test/chrome" << int(messages::Kind::Critical)
                                        << "خطا در اجرای ربات" << "خطای پیش‌بینی نشده:\nChrome was not found";
    }
    void registration_button() {
        QFETCH(QString, record);
        QFETCH(QString, chrome);
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(QString, text_start);
        load();
        server->set_reply(GET, CannedReply::json(record.toStdString()));
        server->set_reply(GET_BY_ID, CannedReply::json("{}", 404));
        server->set_reply(ROBOT, CannedReply::json(R"({"status":"success","data":{"site_username":"robot",
                                                      "site_password":"secret"}})"));
        server->set_reply("/api/free_customer_get_statements.php",
                          CannedReply::json(R"({"status": "success", "data": []})"));
        if (!chrome.isEmpty()) qputenv("VELMARAN_CHROME", chrome.toUtf8());
        select_row(0);
        boxes->set_next_answer(QMessageBox::Yes);
        QTest::mouseClick(view->btn_submit_site, Qt::LeftButton);
        const auto question = boxes->shown().at(0);
        QCOMPARE(question.title, QString("تأیید ثبت در سایت"));
        QCOMPARE(question.text, QString("آیا از ثبت مشتری زیر در سایت خدمات پس از فروش مطمئن هستید؟\n\n"
                                        "👤 نام مشتری: مریم کریمی 1\n🚗 شماره شاسی (VIN): NAAP41FE9KJ123411"));
        // Running: the button says so and takes no second click.
        QVERIFY(!view->btn_submit_site->isEnabled());
        QCOMPARE(view->btn_submit_site->text(), QString("⏳ در حال ثبت در سایت..."));
        QVERIFY(view->register_thread);
        QPointer<QThread> thread = view->register_thread.data();
        QTRY_VERIFY_WITH_TIMEOUT(boxes->count() == 2, 20000);
        QCOMPARE(int(boxes->last().kind), kind);
        QCOMPARE(boxes->last().title, title);
        QVERIFY2(boxes->last().text.startsWith(text_start), qPrintable(boxes->last().text));
        QVERIFY(view->btn_submit_site->isEnabled());
        QCOMPARE(view->btn_submit_site->text(), QString("🌐 ثبت در سایت MVM"));
        // The worker and the thread go away by themselves.
        QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 5000);
        // Reloaded behind the box of a run that ended: the file as the backend now knows it. An
        // error inside the robot leaves the backend's file as it was.
        const size_t loads = kind == int(messages::Kind::Critical) ? 1 : 2;
        QTRY_COMPARE(server->requests_to(LIST).size(), loads);
    }

    // A file whose last try ended uncertain: registering it asks first, saying the car may be
    // on the portal already and when the robot last tried; No, the default, starts nothing.
    void an_uncertain_file_asks_before_registering_again() {
        Json rows = Json::parse(twelve_files());
        rows["data"][0]["portal_status"] = "uncertain";
        rows["data"][0]["updated_at"] = "2027-01-02 09:14:05";
        server->set_reply(LIST, CannedReply::json(rows.dump()));
        load();
        select_row(0);
        QTest::mouseClick(view->btn_submit_site, Qt::LeftButton);
        QCOMPARE(boxes->count(), 1);
        QCOMPARE(boxes->last().title, QStringLiteral("تأیید ثبت در سایت"));
        QCOMPARE(boxes->last().text,
                 QStringLiteral("نتیجه آخرین ثبت این خودرو در سایت نامعلوم ماند؛ ممکن است خودرو هم‌اکنون "
                                "در "
                                "سایت ثبت شده باشد.\nزمان آخرین تلاش: 2027-01-02 09:14:05\n\n"
                                "پیش از ثبت دوباره، وجود آن را در سایت بررسی کنید.\n"
                                "آیا با این حال دوباره در سایت ثبت شود؟\n\n"
                                "👤 نام مشتری: مریم کریمی 1\n🚗 شماره شاسی (VIN): NAAP41FE9KJ123411"));
        QVERIFY(!view->register_thread);
    }

    void registration_answered_no() {
        load();
        select_row(0);
        boxes->set_next_answer(QMessageBox::No);
        QTest::mouseClick(view->btn_submit_site, Qt::LeftButton);
        QVERIFY(!view->register_thread);
        QVERIFY(view->btn_submit_site->isEnabled());
        QCOMPARE(server->requests_to(GET).size(), size_t(0));
    }
};

QTEST_MAIN(TestFreeCustomers)
#include "test_free_customers.moc"
