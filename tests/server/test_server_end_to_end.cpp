// The product's own backend calls against the real backend: a desk's whole day, from log-in
// to deleting a reception, and the free-customer files.

#include <QtTest>

#include "admin.h"
#include "server_fixture.h"
#include "services/api_client.h"
#include "services/free_customer_api.h"

using namespace server_testing;

namespace {

const char* const PASSWORD = "desk-password-1";

Json form_record(const std::string& vin, const std::string& name) {
    Json r = form_reception(vin, name);
    r["car_defects"] =
        Json::array({{{"color", "#ef4444"}, {"width", 4}, {"points", {{0.25, 0.5}, {0.3, 0.55}}}}});
    r["battery"] = 1;
    return r;
}

}  // namespace

class TestServerEndToEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<LiveServer> srv;

private slots:
    void initTestCase() {
        srv = std::make_unique<LiveServer>();
        srv->add_user("desk", PASSWORD, "operator", "mvm");
        srv->add_user("other", PASSWORD, "operator", "fonix");
        qputenv("VELMARAN_API_URL", QByteArray::fromStdString(srv->base_url()));
        server::admin::set_robot(srv->storage(), srv->key_path(), "mvm", "robot-mvm", "robot-pass");
        Json files = Json::array({{{"vin", "FREEVIN1"},
                                   {"full_name", "مشتری آزاد"},
                                   {"fuel_level", "75"},
                                   {"heram_number", 321},
                                   {"statements", {"صدای ضربه"}}},
                                  {{"vin", "FREEVIN2"}, {"customer_name", "دومی"}}});
        QCOMPARE(server::admin::import_free_customers(srv->storage(), files.dump(), "mvm"), 2);
        QCOMPARE(server::admin::import_free_customers(srv->storage(), R"([{"vin": "FONIXONLY"}])", "fonix"),
                 1);
    }
    void cleanupTestCase() {
        api::clear_current_user();
        api::set_session_token(QString());
        srv.reset();
    }

    void wrong_password_is_refused_with_a_persian_message() {
        api::ApiResult r = api::login("desk", "not-it");
        QVERIFY(!api::is_success(r));
        QVERIFY(!api::extract_message(r).isEmpty());
        QVERIFY(api::get_current_user_id().is_null());
        QVERIFY(api::authorization_header().isEmpty());
    }

    void reception_cycle() {
        api::ApiResult r = api::login("desk", PASSWORD);
        QCOMPARE(QString::fromStdString(r["status"].get<std::string>()), QString("ok"));
        QVERIFY(api::get_current_user_id().is_number_integer());
        QCOMPARE(api::get_current_brand_code(), Json("mvm"));
        QVERIFY(!api::authorization_header().isEmpty());

        api::Triple saved = api::save_reception(form_record("E2EVIN0001", "سعید"), Json::array());
        QVERIFY2(saved.success, qPrintable(saved.message));
        QCOMPARE(saved.value, Json(100));
        QVERIFY(api::save_reception(form_record("E2EVIN0002", "مریم")).success);
        QVERIFY(api::save_reception(form_record("E2EVIN0003", "رضا")).success);

        api::RecordList page = api::get_receptions_paginated(2, 0);
        QCOMPARE(page.size(), size_t(2));
        QCOMPARE(page[0]["vin"], Json("E2EVIN0003"));  // newest first
        QCOMPARE(api::get_receptions_paginated(2, 2).size(), size_t(1));
        api::RecordList found = api::get_receptions_paginated(50, 0, "مریم");
        QCOMPARE(found.size(), size_t(1));
        int64_t id = found[0]["id"].get<int64_t>();

        auto rec = api::get_reception_by_id(id);
        QVERIFY(rec.has_value());
        QCOMPARE((*rec)["heram_number"], Json(101));
        QCOMPARE((*rec)["battery"], Json(1));
        QCOMPARE(Json::parse((*rec)["car_defects"].get<std::string>())[0]["width"], Json(4));

        QVERIFY(api::update_kilometer(id, 45000));
        QCOMPARE((*api::get_reception_by_id(id))["car_kilometer"], Json(45000));

        // Edit as the form does: the loaded record, changed, with the mileage sent as null.
        Json edit = *rec;
        edit["customer_name"] = "مریم احمدی";
        edit["car_kilometer"] = nullptr;
        edit["car_defects"] = Json::array();
        api::Pair upd = api::update_reception(id, edit);
        QVERIFY2(upd.success, qPrintable(upd.message));
        rec = api::get_reception_by_id(id);
        QCOMPARE((*rec)["customer_name"], Json("مریم احمدی"));
        QCOMPARE((*rec)["car_kilometer"], Json(45000));
        QCOMPARE((*rec)["car_defects"], Json("[]"));

        QVERIFY(api::update_kilometer(id, nullptr));  // clears
        QVERIFY((*api::get_reception_by_id(id))["car_kilometer"].is_null());

        QVERIFY(api::add_statement(id, QString("صدای ترمز"), QString("")));
        QVERIFY(api::add_statement(id, QString("روشن نشدن"), std::nullopt));
        api::RecordList st = api::get_statements(id);
        QCOMPARE(st.size(), size_t(2));
        api::Pair su = api::update_statement(st[0]["id"], QString("صدای ترمز جلو"), QString("لنت تعویض شود"));
        QVERIFY(su.success);
        st = api::get_statements(id);
        QCOMPARE(st[0]["customer_statement"], Json("صدای ترمز جلو"));
        QCOMPARE(st[0]["expert_comment"], Json("لنت تعویض شود"));
        QVERIFY(api::delete_statement(st[1]["id"]).success);
        QCOMPARE(api::get_statements(id).size(), size_t(1));

        auto robot = api::get_robot_user();
        QVERIFY(robot.has_value());
        QCOMPARE((*robot)["site_username"], Json("robot-mvm"));
        QCOMPARE((*robot)["site_password"], Json("robot-pass"));

        api::ApiResult mark = api::mark_reception_success(id, "TRK-1234");
        QVERIFY(api::is_success(mark));
        api::RecordList pending = api::get_pending_receptions();
        QCOMPARE(pending.size(), size_t(2));
        for (const Json& p : pending) QVERIFY(p["id"] != Json(id));

        api::Pair del = api::delete_reception(id);
        QVERIFY(del.success);
        QVERIFY(!api::get_reception_by_id(id).has_value());
        QVERIFY(api::get_statements(id).empty());
        QCOMPARE(api::get_receptions().size(), size_t(2));
    }

    void free_customer_cycle() {
        QVERIFY(api::is_success(api::login("desk", PASSWORD)));
        FreeCustomerAPI fc;
        api::RecordList all = fc.get_all();
        QCOMPARE(all.size(), size_t(2));  // not the other brand's file
        Json first;
        for (const Json& r : all)
            if (r["vin"] == "FREEVIN1") first = r;
        QVERIFY(first.is_object());
        QCOMPARE(first["customer_name"], Json("مشتری آزاد"));  // alias filled by the client
        Json id = first["id"];

        FreeCustomerRecord one = fc.get_by_id(id);
        QCOMPARE(one["vin"], Json("FREEVIN1"));
        QCOMPARE(one["heram_number"], Json(321));

        Json payload = one;
        payload["customer_name"] = "نام ویرایش‌شده";
        payload["full_name"] = "نام ویرایش‌شده";
        payload["estimated_price"] = "2,000,000";
        api::Pair up = fc.update_customer_info(id, payload);
        QVERIFY2(up.success, qPrintable(up.message));
        QCOMPARE(fc.get_by_id(id)["customer_name"], Json("نام ویرایش‌شده"));

        api::RecordList st = fc.get_statements(id);
        QCOMPARE(st.size(), size_t(1));
        QVERIFY(fc.add_statement(id, "نشتی روغن").success);
        st = fc.get_statements(id);
        QCOMPARE(st.size(), size_t(2));
        api::Pair ec = fc.update_expert_comment(st[1]["id"], "کاسه نمد");
        QVERIFY2(ec.success, qPrintable(ec.message));
        api::Pair us = fc.update_statement(st[1]["id"], "کاسه نمد عقب", QString("نشتی روغن گیربکس"));
        QVERIFY2(us.success, qPrintable(us.message));
        st = fc.get_statements(id);
        QCOMPARE(st[1]["customer_statement"], Json("نشتی روغن گیربکس"));
        QCOMPARE(st[1]["expert_comment"], Json("کاسه نمد عقب"));
        QVERIFY(fc.delete_statement(st[0]["id"]).success);
        QCOMPARE(fc.get_statements(id).size(), size_t(1));

        api::Pair km = fc.update_kilometer(id, 88000);
        QVERIFY2(km.success, qPrintable(km.message));
        QCOMPARE(fc.get_by_id(id)["car_kilometer"], Json(88000));
        QCOMPARE(fc.get_by_id(id)["customer_name"],
                 Json("نام ویرایش‌شده"));  // the rest of the file stays

        api::Pair del = fc.delete_customer(id);
        QVERIFY2(del.success, qPrintable(del.message));
        QVERIFY(fc.get_by_id(id).empty());
        QCOMPARE(fc.get_all().size(), size_t(1));
        QCOMPARE(srv->count("SELECT COUNT(*) FROM free_customer_statements WHERE free_customer_id = " +
                            std::to_string(id.get<int64_t>())),
                 int64_t(0));
    }

    void another_brand_sees_none_of_it() {
        QVERIFY(api::is_success(api::login("other", PASSWORD)));
        QCOMPARE(api::get_current_brand_code(), Json("fonix"));
        // Even asking with the other brand's code in the call.
        QVERIFY(api::get_receptions(nullptr, QString(), "mvm").empty());
        FreeCustomerAPI fc;
        api::RecordList all = fc.get_all("mvm");
        QCOMPARE(all.size(), size_t(1));
        QCOMPARE(all[0]["vin"], Json("FONIXONLY"));
        QVERIFY(!api::get_robot_user("mvm").has_value());
    }

    void symbols_travel_intact_in_forms_and_queries() {
        // The log-in form and the page query carry texts with the characters that form and
        // query encoding treat specially; they arrive as typed.
        const char* password = "p+ss w&rd=%;#?";
        srv->add_user("symbols", password, "operator", "mvm");
        QCOMPARE(QString::fromStdString(api::login("symbols", password).value("status", "")), QString("ok"));
        QVERIFY(api::save_reception(form_record("SYM+VIN 1&2", "نام + نام")).success);
        QVERIFY(api::save_reception(form_record("SYMVIN12", "نام نام")).success);
        api::RecordList found = api::get_receptions_paginated(50, 0, "SYM+VIN 1&2");
        QCOMPARE(found.size(), size_t(1));
        QCOMPARE(found[0]["vin"], Json("SYM+VIN 1&2"));
        found = api::get_receptions_paginated(50, 0, "نام + نام");
        QCOMPARE(found.size(), size_t(1));
        QCOMPARE(found[0]["customer_name"], Json("نام + نام"));
        // Clean up so the brand's page counts of the other cases hold.
        for (const Json& r : api::get_receptions_paginated(50, 0, "SYM"))
            QVERIFY(api::delete_reception(r["id"]).success);
    }

    void a_call_without_log_in_is_refused() {
        api::set_session_token(QString());
        QVERIFY(api::get_receptions().empty());
        api::Triple t = api::save_reception(form_record("NOLOGIN", "x"));
        QVERIFY(!t.success);
        QVERIFY(!t.message.isEmpty());
        QCOMPARE(srv->count("SELECT COUNT(*) FROM receptions WHERE vin = 'NOLOGIN'"), int64_t(0));
    }
};

QTEST_GUILESS_MAIN(TestServerEndToEnd)
#include "test_server_end_to_end.moc"
