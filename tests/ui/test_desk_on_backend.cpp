// The desk's windows driven as a clerk drives them against our real backend (velmaran-server's
// own code on a fresh SQLite file on 127.0.0.1): what the clerk does must land in the database
// and come back in the lists.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include "admin.h"
#include "models/free_customer_table_model.h"
#include "models/reception_proxy_model.h"
#include "models/reception_table_model.h"
#include "server_fixture.h"
#include "services/api_client.h"
#include "services/free_customer_api.h"
#include "support/modal_watch.h"
#include "support/typing.h"
#include "ui/free_customers/free_customer_edit_form.h"
#include "ui/free_customers/free_customers.h"
#include "ui/reception/reception_list.h"
#include "ui/shell/messages.h"
#include "ui/widgets/offline_banner.h"

using namespace server_testing;

namespace {

const char* const PASSWORD = "desk-password-1";

QStringList column(const QAbstractItemModel* model, int col) {
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r) out << model->index(r, col).data().toString();
    return out;
}

}  // namespace

class TestDeskOnBackend : public QObject {
    Q_OBJECT

    std::unique_ptr<LiveServer> srv;

private slots:
    void initTestCase() {
        srv = std::make_unique<LiveServer>();
        srv->add_user("desk", PASSWORD, "operator", "mvm");
        qputenv("VELMARAN_API_URL", QByteArray::fromStdString(srv->base_url()));
        QCOMPARE(server::admin::import_free_customers(
                     srv->storage(), R"([{"vin": "NAAP41FE9KJ000001", "full_name": "قدیمی"}])", "mvm"),
                 1);
        const api::ApiResult r = api::login("desk", PASSWORD);
        QVERIFY(api::is_success(r));
    }
    void cleanupTestCase() {
        api::clear_current_user();
        api::set_session_token(QString());
        srv.reset();
    }

    // "➕ مشتری آزاد جدید": the edit form opens empty, the clerk fills it in, and the new file
    // is stored under the desk's brand and listed at once.
    void free_customer_started_at_the_desk_is_listed() {
        messages::Recorder rec;
        FreeCustomerAPI client(QString::fromStdString(srv->base_url()), 5);
        FreeCustomersWidget view(&client);
        view.resize(1366, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.refresh();
        QCOMPARE(view.model->rowCount(), 1);

        bool seen = false;
        QString title;
        QStringList fresh_texts;
        testing_support::on_next_modal([&](QWidget* modal) {
            auto* form = qobject_cast<FreeCustomerEditForm*>(modal);
            QVERIFY(form);
            seen = true;
            title = form->windowTitle();
            fresh_texts = {form->txt_vin->text(), form->txt_name->text(), form->txt_mobile->text()};
            testing_support::type_text(form->txt_vin, "naap41fe9kj00۰۷۷۷");
            testing_support::type_text(form->txt_name, "مشتری تازه");
            testing_support::type_text(form->txt_mobile, "09121234567");
            form->light_checkboxes.value("abs")->click();
            QTest::mouseClick(form->btn_save, Qt::LeftButton);
        });
        QTest::mouseClick(view.btn_new_customer, Qt::LeftButton);
        QVERIFY(seen);
        QCOMPARE(title, QString("➕ ثبت مشتری آزاد جدید"));
        QCOMPARE(fresh_texts, QStringList({"", "", ""}));
        QCOMPARE(rec.last().kind, messages::Kind::Information);
        QCOMPARE(rec.last().text, QString("مشتری آزاد جدید با موفقیت ثبت شد."));

        // Listed at once, newest first, as the backend stored it.
        QCOMPARE(view.model->rowCount(), 2);
        QCOMPARE(column(view.model, 1), QStringList({"NAAP41FE9KJ000777", "NAAP41FE9KJ000001"}));
        QCOMPARE(column(view.model, 2), QStringList({"مشتری تازه", "قدیمی"}));
        QCOMPARE(
            srv->count(
                "SELECT COUNT(*) FROM free_customers WHERE brand_code = 'mvm' AND "
                "json_extract(data, '$.light_abs') = 1 AND json_extract(data, '$.mobile') = '09121234567'"),
            int64_t(1));
    }

    // The reception list's search reaches a reception on page 3: the backend is asked across
    // all pages, by the mobile, the heram number or the name, whatever the script typed.
    void reception_search_reaches_the_third_page_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("mobile in Persian digits") << "۰۹۳۵۰۰۰۱۱۲۲";
        QTest::newRow("name with the Arabic letters") << "مريم كاظمي";
        QTest::newRow("chassis in lower case") << "nas611329p";
    }
    void reception_search_reaches_the_third_page() {
        QFETCH(QString, typed);
        messages::Recorder rec;
        if (srv->count("SELECT COUNT(*) FROM receptions") == 0) {
            // The one sought is the oldest: on page 3 of 120, newest first.
            Json sought = {{"vin", "NAS611329P1234568"},
                           {"customer_name", "مریم کاظمی"},
                           {"mobile", "09350001122"},
                           {"car_defects", Json::array()}};
            QVERIFY(api::save_reception(sought, Json::array()).success);
            for (int i = 1; i < 120; ++i) {
                Json other = {{"vin", "NAAP41FE9KJ" + std::to_string(100000 + i)},
                              {"customer_name", "مشتری " + std::to_string(i)},
                              {"mobile", "0912" + std::to_string(1000000 + i)},
                              {"car_defects", Json::array()}};
                QVERIFY(api::save_reception(other, Json::array()).success);
            }
        }
        ReceptionList list(nullptr);
        list.resize(1366, 700);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QCOMPARE(list.proxy->rowCount(), 50);
        QCOMPARE(column(list.proxy, ReceptionTableModel::COL_VIN).contains("NAS611329P1234568"), false);
        list.search->setFocus();
        testing_support::type_text(list.search, typed);
        // The backend is asked once the typing pauses.
        QTRY_COMPARE_WITH_TIMEOUT(column(list.proxy, ReceptionTableModel::COL_VIN),
                                  QStringList({"NAS611329P1234568"}), 5000);
        QCOMPARE(list.lbl_page->text(), QStringLiteral("صفحه 1"));
        QVERIFY(!list.btn_next->isEnabled());
        QVERIFY(!list.banner->isVisible());
        QCOMPARE(rec.count(), 0);
    }

    // A save the backend refuses leaves the form open with everything typed, and nothing stored.
    void new_free_customer_refused_by_the_backend_keeps_the_form() {
        messages::Recorder rec;
        FreeCustomerAPI client(QString::fromStdString(srv->base_url()), 5);
        const int64_t before = srv->count("SELECT COUNT(*) FROM free_customers");
        auto form = FreeCustomerEditForm::for_new_customer(nullptr, &client);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        testing_support::type_text(form->txt_vin, "NAAP41FE9KJ000888");
        // A member the backend cannot take: a heram number is text, but of 8001 characters.
        form->txt_heram->setValidator(nullptr);
        form->txt_heram->setText(QString(8001, u'1'));
        QTest::mouseClick(form->btn_save, Qt::LeftButton);
        QCOMPARE(rec.last().kind, messages::Kind::Critical);
        QCOMPARE(rec.last().title, QString("خطا در ذخیره‌سازی"));
        QVERIFY(form->isVisible());
        QCOMPARE(form->txt_vin->text(), QString("NAAP41FE9KJ000888"));
        QCOMPARE(srv->count("SELECT COUNT(*) FROM free_customers"), before);
    }
};

QTEST_MAIN(TestDeskOnBackend)
#include "test_desk_on_backend.moc"
