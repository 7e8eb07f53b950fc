// Receiving cars while the backend is down: the form offers to keep the car on this computer,
// the main window shows the queue, and the queue sends each car once when the backend answers,
// whatever the network did to the replies on the way. Against the real backend, through a relay
// that refuses, drops or holds.

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>
#include <csignal>

#include "database/db.h"
#include "database/send_queue.h"
#include "relay.h"
#include "server_fixture.h"
#include "services/api_client.h"
#include "services/reception_queue.h"
#include "support/typing.h"
#include "ui/reception/reception_form.h"
#include "ui/reception/send_queue.h"
#include "ui/shell/main_window.h"
#include "ui/shell/messages.h"

using namespace server_testing;

namespace {

const char* const PASSWORD = "desk-password-1";

void fill(ReceptionForm& form, const QString& vin, const QString& name) {
    testing_support::type_text(form.vin, vin);
    testing_support::type_text(form.customer_name, name);
}

}  // namespace

class TestSendQueue : public QObject {
    Q_OBJECT

    std::unique_ptr<LiveServer> srv;
    std::unique_ptr<Relay> relay;
    QTemporaryDir dir;
    std::string desk_token;

    int64_t receptions_with_vin(const std::string& vin) const {
        return srv->count("SELECT COUNT(*) FROM receptions WHERE vin = '" + vin + "'");
    }
    std::string store_file() const { return dir.filePath("app.db").toStdString(); }

private slots:
    void initTestCase() {
        srv = std::make_unique<LiveServer>();
        srv->add_user("desk", PASSWORD, "operator", "mvm");
        srv->add_user("other", PASSWORD, "operator", "fonix");
        desk_token = srv->login("desk", PASSWORD);
        relay = std::make_unique<Relay>(srv->port());
        relay->up();
        QVERIFY(relay->port() > 0);
        qputenv("VELMARAN_API_URL", QByteArray::fromStdString(relay->base_url()));
        db::set_db_path_for_tests(QString::fromStdString(store_file()));
        db::init_db();
        QVERIFY(api::is_success(api::login("desk", PASSWORD)));
    }
    void cleanupTestCase() {
        relay.reset();
        api::clear_current_user();
        api::set_session_token(QString());
        db::set_db_path_for_tests(QString());
        srv.reset();
    }
    void init() {
        relay->up();
        relay->set_mode(Relay::Mode::Pass);
        for (const auto& car : db::queued_receptions()) db::remove_queued(car.id);
    }

    void backend_stores_one_reception_per_client_key() {
        Json r = form_reception("KEYVIN0001", "کلید");
        r["client_key"] = "0123456789abcdef0123456789abcdef";
        HttpReply first = srv->post_json("save_reception.php", r, desk_token);
        QCOMPARE(first.status, 200);
        HttpReply again = srv->post_json("save_reception.php", r, desk_token);
        QCOMPARE(again.status, 200);
        QCOMPARE(again.body["id"], first.body["id"]);
        QCOMPARE(again.body["heram_number"], first.body["heram_number"]);
        QCOMPARE(again.body["already_stored"], Json(true));
        QCOMPARE(receptions_with_vin("KEYVIN0001"), int64_t(1));

        // The key is the desk's own within its brand: another brand's same key is another car.
        HttpReply other = srv->post_json("save_reception.php", r, srv->login("other", PASSWORD));
        QCOMPARE(other.status, 200);
        QVERIFY(other.body["id"] != first.body["id"]);
        QCOMPARE(receptions_with_vin("KEYVIN0001"), int64_t(2));

        // Without a key every save is a new car, as before.
        Json plain = form_reception("KEYVIN0002", "بی‌کلید");
        QCOMPARE(srv->post_json("save_reception.php", plain, desk_token).status, 200);
        QCOMPARE(srv->post_json("save_reception.php", plain, desk_token).status, 200);
        QCOMPARE(receptions_with_vin("KEYVIN0002"), int64_t(2));

        for (Json bad : {Json(12), Json(""), Json(std::string(65, 'k'))}) {
            Json b = form_reception("KEYVIN0003", "بد");
            b["client_key"] = bad;
            HttpReply refused = srv->post_json("save_reception.php", b, desk_token);
            QCOMPARE(refused.status, 400);
            QVERIFY(refused.is_json_error());
        }
        QCOMPARE(receptions_with_vin("KEYVIN0003"), int64_t(0));
    }

    // The backend stored the car but its reply never arrived: the desk keeps the car, and the
    // queue's send gets the same reception back instead of a second one.
    void a_lost_reply_is_sent_again_and_stored_once() {
        messages::Recorder rec;
        ReceptionForm form;
        fill(form, "LOSTVIN0000000001", "پاسخ گمشده");
        const QString key = form.client_key;
        relay->set_mode(Relay::Mode::DropReply);
        QTest::mouseClick(form.btn_save, Qt::LeftButton);

        QVERIFY(relay->swallowed() >= 1);
        QCOMPARE(receptions_with_vin("LOSTVIN0000000001"), int64_t(1));  // stored, unheard
        QVERIFY(rec.count() >= 2);
        QCOMPARE(rec.shown()[0].kind, messages::Kind::Question);
        QCOMPARE(rec.shown()[0].title, QStringLiteral("ارتباط با سرور برقرار نیست"));
        QVERIFY(
            rec.shown()[0].text.contains(QStringLiteral("ذخیره محلی و ارسال خودکار پس از برقراری ارتباط")));
        QCOMPARE(form.vin->text(), QString());  // cleared as a save clears
        QVERIFY(form.client_key != key);
        const auto cars = db::queued_receptions();
        QCOMPARE(cars.size(), size_t(1));
        QCOMPARE(cars[0].client_key, key);
        QCOMPARE(cars[0].record["vin"], Json("LOSTVIN0000000001"));

        relay->set_mode(Relay::Mode::Pass);
        const reception_queue::PassResult pass = reception_queue::send_waiting();
        QCOMPARE(pass.stored, 1);
        QVERIFY(!pass.offline);
        QCOMPARE(db::queued_count(), 0);
        QCOMPARE(receptions_with_vin("LOSTVIN0000000001"), int64_t(1));
    }

    // The clerk may say No: nothing is queued and the form keeps what was typed.
    void declining_the_local_save_keeps_the_form() {
        messages::Recorder rec;
        rec.set_next_answer(QMessageBox::No);
        ReceptionForm form;
        fill(form, "DOWNVIN0000000009", "نه");
        relay->down();
        QTest::mouseClick(form.btn_save, Qt::LeftButton);
        QCOMPARE(db::queued_count(), 0);
        QCOMPARE(form.vin->text(), QStringLiteral("DOWNVIN0000000009"));
        QCOMPARE(rec.last().kind, messages::Kind::Critical);
    }

    void backend_down_then_up_in_the_main_window() {
        messages::Recorder rec;
        relay->down();
        MainWindow w(7);
        QPushButton* badge = w.queue_badge();
        QVERIFY(badge);
        QVERIFY(!badge->isVisibleTo(&w));
        auto* form = qobject_cast<ReceptionForm*>(w.tab_widget()->widget(0));
        QVERIFY(form);
        fill(*form, "DOWNVIN0000000001", "بی‌سرور");
        testing_support::type_text(form->description, "خط روی در جلو");
        form->light_checkboxes.front().second->setChecked(true);
        const Json stroke = Json::array(
            {{{"color", "#ef4444"}, {"width", 4}, {"points", Json::array({{0.25, 0.5}, {0.3, 0.55}})}}});
        form->defect_canvas->load_defects_data(stroke);
        rec.clear();
        QTest::mouseClick(form->btn_save, Qt::LeftButton);

        QCOMPARE(rec.shown().front().kind, messages::Kind::Question);
        QCOMPARE(form->vin->text(), QString());
        QCOMPARE(db::queued_count(), 1);
        QTRY_VERIFY(badge->isVisibleTo(&w));
        QCOMPARE(badge->text(), QStringLiteral("📤 ۱ پذیرش در صف ارسال"));

        // The backend is back: the next call of the desk that gets an answer (here the list's
        // refresh on its tab) sends the car at once, well before the queue's own 30 s try.
        relay->up();
        w.tab_widget()->setCurrentIndex(1);
        QTRY_VERIFY_WITH_TIMEOUT(!badge->isVisibleTo(&w), 5000);
        QCOMPARE(db::queued_count(), 0);
        QCOMPARE(receptions_with_vin("DOWNVIN0000000001"), int64_t(1));
        const int64_t with_all = srv->count(
            "SELECT COUNT(*) FROM receptions WHERE vin = 'DOWNVIN0000000001' AND description = 'خط روی در جلو' "
            "AND belt = 1 AND car_defects LIKE '%#ef4444%'");
        QCOMPARE(with_all, int64_t(1));
    }

    void a_refusal_stops_the_car_until_the_clerk_fixes_it() {
        messages::Recorder rec;
        Json taken = form_reception("HERAMVIN001", "اولی");
        taken["heram_number"] = 777;
        QCOMPARE(srv->post_json("save_reception.php", taken, desk_token).status, 200);

        Json record = form_reception("HERAMVIN000000002", "دومی");
        record["heram_number"] = 777;
        record["car_defects"] = Json::array();
        const QString key = reception_queue::new_client_key();
        db::queue_reception(key, record, Json::array());
        reception_queue::PassResult pass = reception_queue::send_waiting();
        QCOMPARE(pass.refused, 1);
        auto cars = db::queued_receptions();
        QCOMPARE(cars.size(), size_t(1));
        QVERIFY(cars[0].stopped);
        QCOMPARE(cars[0].last_error, QStringLiteral("شماره هرم تکراری است"));

        // A stopped car waits for the clerk: the automatic sending passes it by.
        const int passed_before = relay->passed();
        pass = reception_queue::send_waiting();
        QCOMPARE(pass.stored + pass.refused, 0);
        QCOMPARE(relay->passed(), passed_before);

        SendQueueDialog dialog(nullptr);
        QCOMPARE(dialog.table->rowCount(), 1);
        QCOMPARE(dialog.table->item(0, 0)->text(), QStringLiteral("HERAMVIN000000002"));
        QVERIFY(dialog.table->item(0, 3)->text().contains(QStringLiteral("شماره هرم تکراری است")));

        // Opened in the form and fixed, it goes under its own key and leaves the queue.
        ReceptionForm form;
        form.open_queued(cars[0].client_key, cars[0].record);
        QCOMPARE(form.vin->text(), QStringLiteral("HERAMVIN000000002"));
        form.heram_number->clear();
        testing_support::type_text(form.heram_number, "778");
        QTest::mouseClick(form.btn_save, Qt::LeftButton);
        QCOMPARE(rec.last().kind, messages::Kind::Information);
        QCOMPARE(db::queued_count(), 0);
        QCOMPARE(
            srv->count("SELECT COUNT(*) FROM receptions WHERE vin = 'HERAMVIN000000002' AND heram_number = 778 "
                       "AND client_key = '" +
                       key.toStdString() + "'"),
            int64_t(1));
        dialog.reload();
        QCOMPARE(dialog.table->rowCount(), 0);
    }

    void deleting_a_queued_car_asks_first() {
        messages::Recorder rec;
        db::queue_reception(reception_queue::new_client_key(), form_reception("DELVIN0001", "حذف"),
                            Json::array());
        SendQueueDialog dialog(nullptr);
        QCOMPARE(dialog.table->rowCount(), 1);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(!dialog.btn_delete->isEnabled());  // nothing chosen yet
        const auto click_first_row = [&] {
            const QRect cell = dialog.table->visualRect(dialog.table->model()->index(0, 0));
            QTest::mouseClick(dialog.table->viewport(), Qt::LeftButton, {}, cell.center());
        };
        click_first_row();
        QVERIFY(dialog.btn_delete->isEnabled());
        rec.set_next_answer(QMessageBox::No);
        QTest::mouseClick(dialog.btn_delete, Qt::LeftButton);
        QCOMPARE(rec.last().kind, messages::Kind::Question);
        QCOMPARE(db::queued_count(), 1);
        click_first_row();
        rec.set_next_answer(QMessageBox::Yes);
        QTest::mouseClick(dialog.btn_delete, Qt::LeftButton);
        QCOMPARE(db::queued_count(), 0);
        QCOMPARE(dialog.table->rowCount(), 0);
    }

    // The desk dies after its request reached the backend and before the reply: the car is
    // still queued on restart, and sending it again gives the reception stored the first time.
    void a_desk_killed_between_send_and_reply_makes_one_reception() {
        Json record = form_reception("KILLVIN0001", "قطع برق");
        record["car_defects"] = Json::array();
        db::queue_reception(reception_queue::new_client_key(), record, Json::array());
        relay->set_mode(Relay::Mode::HoldReply);
        const int swallowed_before = relay->swallowed();

        QProcess desk;
        desk.setProcessChannelMode(QProcess::MergedChannels);
        desk.start(
            QStringLiteral(QUEUE_SEND_CHILD),
            {QString::fromStdString(store_file()), QString::fromStdString(srv->base_url()),
             QString::fromStdString(relay->base_url()), QStringLiteral("desk"), QString::fromUtf8(PASSWORD)});
        QVERIFY(desk.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(relay->swallowed() == swallowed_before + 1, 20000);
        QCOMPARE(receptions_with_vin("KILLVIN0001"), int64_t(1));
        ::kill(static_cast<pid_t>(desk.processId()), SIGKILL);
        QVERIFY(desk.waitForFinished(5000));
        QVERIFY(!desk.readAll().contains("stored"));
        relay->release();

        // After the restart: the car is still there, and goes once.
        QCOMPARE(db::queued_count(), 1);
        relay->set_mode(Relay::Mode::Pass);
        const reception_queue::PassResult pass = reception_queue::send_waiting();
        QCOMPARE(pass.stored, 1);
        QCOMPARE(db::queued_count(), 0);
        QCOMPARE(receptions_with_vin("KILLVIN0001"), int64_t(1));
    }
};

QTEST_MAIN(TestSendQueue)
#include "test_send_queue.moc"
