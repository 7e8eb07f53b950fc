// The reception table and its filter, against a real HTTP backend on 127.0.0.1.

#include <unistd.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QtTest>
#include <exception>
#include <functional>
#include <utility>
#include <cstdio>
#include <stdexcept>

#include "core/json.h"
#include "models/reception_proxy_model.h"
#include "models/reception_table_model.h"
#include "services/api_client.h"
#include "support/fake_server.h"
#include "support/output_capture.h"

using testing_support::CannedReply;
using testing_support::FakeServer;

namespace {

const std::string RECEPTIONS = "/api/get_receptions.php";
const std::string KILOMETER = "/api/update_kilometer.php";

std::string page_reply(const Json& records) {
    Json reply = Json::object();
    reply["status"] = "success";
    reply["data"] = records;
    return reply.dump();
}

Json record(const Json& id, const Json& heram, const std::string& vin, const std::string& name,
            const Json& kilometer) {
    Json r = Json::object();
    if (!id.is_discarded()) r["id"] = id;
    r["heram_number"] = heram;
    r["vin"] = vin;
    r["customer_name"] = name;
    r["mobile"] = "09121234567";
    if (!kilometer.is_discarded()) r["car_kilometer"] = kilometer;
    return r;
}

const Json ABSENT = Json(Json::value_t::discarded);

// A fetch that fails loudly in the middle of the reset, as an unexpected error would.
class ThrowingModel : public ReceptionTableModel {
public:
    bool fail = true;

protected:
    std::vector<Json> fetch_page(int limit, int offset, const std::optional<QString>& search) override {
        if (fail) throw std::runtime_error("backend exploded");
        return ReceptionTableModel::fetch_page(limit, offset, search);
    }
};

// A model whose first fetch, once its reply is in, lets a newer load run before it returns,
// as a load started from inside a blocking call's wait would.
class OvertakenModel : public ReceptionTableModel {
public:
    std::function<void()> while_waiting;

protected:
    std::vector<Json> fetch_page(int limit, int offset, const std::optional<QString>& search) override {
        // The newer load runs while this one waits, whatever this one's reply turns out to be.
        std::vector<Json> page;
        std::exception_ptr failure;
        try {
            page = ReceptionTableModel::fetch_page(limit, offset, search);
        } catch (...) {
            failure = std::current_exception();
        }
        if (auto newer = std::exchange(while_waiting, nullptr)) newer();
        if (failure) std::rethrow_exception(failure);
        return page;
    }
};

}  // namespace

class TestReceptionModels : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServer> server;

    // Loads a one-record page whose car_kilometer is `kilometer` (ABSENT: no such key).
    void load_one(ReceptionTableModel& model, const Json& id, const Json& kilometer) {
        server->set_reply(
            RECEPTIONS,
            CannedReply::json(page_reply(Json::array({record(id, 1234, "VIN1", "Ali", kilometer)}))));
        model.load_data();
        QCOMPARE(model.rowCount(), 1);
        server->clear_requests();
    }

private slots:
    void init() {
        server = std::make_unique<FakeServer>();
        qputenv("VELMARAN_API_URL", server->base_url("/api").toUtf8());
        api::set_current_user(7, "operator", "mvm", "clerk");
        server->set_reply(KILOMETER, CannedReply::json(R"({"status": "success"})"));
    }
    void cleanup() {
        api::clear_current_user();
        server.reset();
    }

    // The date cell: the Jalali day of "created_at" (the time to the second in its tooltip); a
    // text that is no time stamp is shown as it is.
    void date_cell_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("tip");
        QTest::newRow("date and time") << "2027-01-02 06:34:51"
                                       << "۱۴۰۵/۱۰/۱۲"
                                       << "۱۴۰۵/۱۰/۱۲ ۰۶:۳۴:۵۱";
        QTest::newRow("ISO with T") << "2024-03-20T23:59:00"
                                    << "۱۴۰۳/۰۱/۰۱"
                                    << "۱۴۰۳/۰۱/۰۱ ۲۳:۵۹:۰۰";
        QTest::newRow("a day alone") << "2024-03-19"
                                     << "۱۴۰۲/۱۲/۲۹"
                                     << "۱۴۰۲/۱۲/۲۹";
        QTest::newRow("no time stamp") << "1403/05/20"
                                       << "1403/05/20"
                                       << "1403/05/20";
        QTest::newRow("no such day") << "2023-02-30 10:00:00"
                                     << "2023-02-30 10:00:00"
                                     << "2023-02-30 10:00:00";
        QTest::newRow("absent") << ""
                                << ""
                                << "";
    }
    void date_cell() {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QFETCH(QString, tip);
        Json r = record(1, 11, "A", "x", 1);
        if (!stored.isEmpty()) r["created_at"] = stored.toStdString();
        server->set_reply(RECEPTIONS, CannedReply::json(page_reply(Json::array({r}))));
        ReceptionTableModel model;
        QVERIFY(model.load_data());
        const QModelIndex cell = model.index(0, ReceptionTableModel::COL_DATE);
        QCOMPARE(cell.data().toString(), shown);
        QCOMPARE(cell.data(Qt::ToolTipRole).toString(), tip);
        QVERIFY(!model.flags(cell).testFlag(Qt::ItemIsEditable));
    }

    // The status cell says where the reception stands on the portal, as the backend tells it.
    void status_cell_data() {
        QTest::addColumn<QString>("members");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("tip");
        const QString uncertain = QStringLiteral("نتیجه نامعلوم — پیش از ثبت دوباره در سایت بررسی شود");
        QTest::newRow("registered") << R"({"portal_status": "success", "tracking_code": "1234567"})"
                                    << "✅ 1234567"
                                    << "ثبت شده در سایت — کد رهگیری: 1234567";
        QTest::newRow("registered, no code") << R"({"portal_status": "SUCCESS"})"
                                             << "✅ ثبت شده"
                                             << "✅ ثبت شده";
        QTest::newRow("uncertain") << R"({"portal_status": "uncertain", "error_message": "no alert"})"
                                   << "❓ نامعلوم"
                                   << "no alert";
        QTest::newRow("uncertain by its message")
            << QString(R"({"portal_status": "failed", "error_message": "%1"})").arg(uncertain) << "❓ نامعلوم"
            << uncertain;
        QTest::newRow("failed")
            << R"({"portal_status": "failed", "error_message": "شماره شاسی قبلاً پذیرش شده است"})"
            << "⚠️ ناموفق"
            << "شماره شاسی قبلاً پذیرش شده است";
        QTest::newRow("failed, no message") << R"({"portal_status": "failed"})"
                                            << "⚠️ ناموفق"
                                            << "⚠️ ناموفق";
        QTest::newRow("not sent") << R"({})"
                                  << "⏳ ثبت نشده"
                                  << "⏳ ثبت نشده";
        QTest::newRow("another word") << R"({"portal_status": "queued"})"
                                      << "⏳ ثبت نشده"
                                      << "⏳ ثبت نشده";
    }
    void status_cell() {
        QFETCH(QString, members);
        QFETCH(QString, shown);
        QFETCH(QString, tip);
        Json r = record(1, 11, "A", "x", 1);
        r.update(Json::parse(members.toStdString()));
        server->set_reply(RECEPTIONS, CannedReply::json(page_reply(Json::array({r}))));
        ReceptionTableModel model;
        QVERIFY(model.load_data());
        const QModelIndex cell = model.index(0, ReceptionTableModel::COL_STATUS);
        QCOMPARE(cell.data().toString(), shown);
        QCOMPARE(cell.data(Qt::ToolTipRole).toString(), tip);
    }

    // Sorting by the date column orders by the moment of reception (two on one day by their
    // time, a day at the turn of the year after the one before it), by the state column in the
    // order not sent, failed, uncertain, registered.
    void date_and_status_sort_by_their_meaning() {
        Json rows = Json::array();
        const char* stamps[] = {"2024-03-20 10:00:00", "2024-03-19 23:00:00", "2024-03-20T08:30:00",
                                "2023-12-31 12:00:00"};
        const char* states[] = {"success", "failed", "", "uncertain"};
        for (int i = 0; i < 4; ++i) {
            Json r = record(i + 1, 10 + i, "V" + std::to_string(i), "n", i);
            r["created_at"] = stamps[i];
            if (*states[i]) r["portal_status"] = states[i];
            rows.push_back(r);
        }
        server->set_reply(RECEPTIONS, CannedReply::json(page_reply(rows)));
        ReceptionTableModel model;
        ReceptionProxyModel proxy;
        proxy.setSourceModel(&model);
        QVERIFY(model.load_data());
        auto ids = [&] {
            QList<int> out;
            for (int r = 0; r < proxy.rowCount(); ++r)
                out << proxy.index(r, ReceptionTableModel::COL_ID).data().toInt();
            return out;
        };
        proxy.sort(ReceptionTableModel::COL_DATE, Qt::AscendingOrder);
        QCOMPARE(ids(), QList<int>({4, 2, 3, 1}));
        proxy.sort(ReceptionTableModel::COL_DATE, Qt::DescendingOrder);
        QCOMPARE(ids(), QList<int>({1, 3, 2, 4}));
        proxy.sort(ReceptionTableModel::COL_STATUS, Qt::AscendingOrder);
        QCOMPARE(ids(), QList<int>({3, 2, 4, 1}));
        proxy.sort(ReceptionTableModel::COL_ID, Qt::DescendingOrder);
        QCOMPARE(ids(), QList<int>({4, 3, 2, 1}));
    }

    void columns_and_headers() {
        ReceptionTableModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.columnCount(), 8);
        QCOMPARE(model.rowCount(), 0);
        const QStringList titles = {"ID",      "شماره هرم",   "شماره شاسی", "نام مشتری",
                                    "کیلومتر", "تاریخ پذیرش", "وضعیت",      "عملیات"};
        for (int c = 0; c < 8; ++c) {
            QCOMPARE(model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), titles[c]);
        }
        QCOMPARE(ReceptionTableModel::COL_KILOMETER, 4);
        QCOMPARE(model.current_offset, 0);
        QCOMPARE(model.page_size, 50);
        QVERIFY(!model.data(model.index(0, 0)).isValid());
        QCOMPARE(model.flags(QModelIndex()), Qt::NoItemFlags);
    }

    void cells_show_values_as_they_came() {
        Json r = Json::object();
        r["id"] = 5;
        r["heram_number"] = "00123";
        r["vin"] = "NAAM01";
        r["customer_name"] = nullptr;
        r["car_kilometer"] = 12000;
        Json r2 = Json::object();
        r2["id"] = "6";
        r2["car_kilometer"] = "12000";
        server->set_reply(RECEPTIONS, CannedReply::json(page_reply(Json::array({r, r2}))));
        ReceptionTableModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.load_data();
        QCOMPARE(model.rowCount(), 2);

        // A number stays a number (so the view's editor is a spin box), a text stays a text.
        QCOMPARE(model.data(model.index(0, 0)).typeId(), QMetaType::Int);
        QCOMPARE(model.data(model.index(0, 0)).toInt(), 5);
        QCOMPARE(model.data(model.index(0, 1)), QVariant(QStringLiteral("00123")));
        QCOMPARE(model.data(model.index(0, 3)), QVariant(QString()));
        QCOMPARE(model.data(model.index(0, 4), Qt::EditRole).typeId(), QMetaType::Int);
        QCOMPARE(model.data(model.index(1, 0)), QVariant(QStringLiteral("6")));
        QCOMPARE(model.data(model.index(1, 4)), QVariant(QStringLiteral("12000")));
        QCOMPARE(model.data(model.index(1, 2)), QVariant(QString()));  // missing key
        QCOMPARE(model.data(model.index(0, ReceptionTableModel::COL_ACTION)), QVariant(QString()));

        // The record's own five columns and the action column (the date and the state: below).
        for (const int c : {0, 1, 2, 3, 4, int(ReceptionTableModel::COL_ACTION)}) {
            QCOMPARE(model.data(model.index(0, c), Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
            QVERIFY(!model.data(model.index(0, c), Qt::ToolTipRole).isValid());
            const Qt::ItemFlags f = model.flags(model.index(0, c));
            QVERIFY(f.testFlag(Qt::ItemIsSelectable));
            QVERIFY(f.testFlag(Qt::ItemIsEnabled));
            QCOMPARE(f.testFlag(Qt::ItemIsEditable), c == ReceptionTableModel::COL_KILOMETER);
        }
    }

    void load_and_refresh_ask_for_the_right_page() {
        server->set_reply(RECEPTIONS, CannedReply::json(page_reply(Json::array())));
        ReceptionTableModel model;
        model.load_data(100, 20, QStringLiteral("NAAM"));
        QCOMPARE(model.current_offset, 100);
        QCOMPARE(model.page_size, 20);
        model.load_data(40);  // no limit: the stored page size
        QCOMPARE(model.page_size, 20);
        model.refresh();
        const auto reqs = server->requests_to(RECEPTIONS);
        QCOMPARE(reqs.size(), size_t(3));
        auto query_of = [](const testing_support::RecordedRequest& r) {
            std::map<std::string, std::string> q(r.query.begin(), r.query.end());
            return q;
        };
        QCOMPARE(reqs[0].method, std::string("GET"));
        auto q0 = query_of(reqs[0]);
        QCOMPARE(q0["limit"], std::string("20"));
        QCOMPARE(q0["offset"], std::string("100"));
        QCOMPARE(q0["search"], std::string("NAAM"));
        QCOMPARE(q0["user_id"], std::string("7"));
        auto q1 = query_of(reqs[1]);
        QCOMPARE(q1["limit"], std::string("20"));
        QCOMPARE(q1["offset"], std::string("40"));
        QVERIFY(!q1.count("search"));
        auto q2 = query_of(reqs[2]);
        QCOMPARE(q2["limit"], std::string("20"));
        QCOMPARE(q2["offset"], std::string("40"));
    }

    void failed_fetch_keeps_the_rows_shown_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::newRow("server error") << 500 << R"({"status": "error", "message": "db down"})";
        QTest::newRow("not json") << 200 << "<html>oops</html>";
        QTest::newRow("status error") << 200 << R"({"status": "error"})";
    }
    // A page the backend could not give is no empty page: the rows shown stay (no reset, the
    // selection kept) and the model says that its last load failed, until one succeeds.
    void failed_fetch_keeps_the_rows_shown() {
        QFETCH(int, status);
        QFETCH(QString, body);
        ReceptionTableModel model;
        ReceptionProxyModel proxy;
        proxy.setSourceModel(&model);
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTableView view;
        view.setModel(&proxy);
        server->set_reply(RECEPTIONS, CannedReply::json(page_reply(Json::array(
                                          {record(1, 11, "A", "x", 1), record(2, 22, "B", "y", 2)}))));
        model.load_data();
        QCOMPARE(view.model()->rowCount(), 2);
        view.selectRow(1);

        QSignalSpy about(&model, &QAbstractItemModel::modelAboutToBeReset);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        server->set_reply(RECEPTIONS, CannedReply::json(body.toStdString(), status));
        QVERIFY(!model.load_data());
        QVERIFY(model.load_failed());
        QCOMPARE(about.count(), 0);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(proxy.rowCount(), 2);
        QVERIFY(view.selectionModel()->hasSelection());
        server->set_reply(RECEPTIONS,
                          CannedReply::json(page_reply(Json::array({record(3, 33, "C", "z", 3)}))));
        QVERIFY(model.load_data());
        QVERIFY(!model.load_failed());
        QCOMPARE(model.rowCount(), 1);
    }

    void unreachable_backend_keeps_the_page() {
        ReceptionTableModel model;
        server->set_reply(RECEPTIONS,
                          CannedReply::json(page_reply(Json::array({record(1, 11, "A", "x", 1)}))));
        model.load_data();
        QCOMPARE(model.rowCount(), 1);
        server.reset();  // nothing listens on that port any more
        QVERIFY(!model.load_data());
        QVERIFY(model.load_failed());
        QCOMPARE(model.rowCount(), 1);
        server = std::make_unique<FakeServer>();
    }

    // An older reply never overwrites a newer page: the load overtaken while it waited changes
    // nothing, whether its reply was a page or a failure.
    void an_overtaken_load_leaves_the_newer_page_data() {
        QTest::addColumn<bool>("older_fails");
        QTest::newRow("older page") << false;
        QTest::newRow("older error reply") << true;
    }
    void an_overtaken_load_leaves_the_newer_page() {
        QFETCH(bool, older_fails);
        OvertakenModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        if (older_fails)
            server->set_reply(RECEPTIONS, CannedReply::json(R"({"status": "error", "message": "busy"})", 500));
        else
            server->set_reply(RECEPTIONS, CannedReply::json(page_reply(Json::array({record(1, 11, "OLD", "x", 1)}))));
        model.while_waiting = [&] {
            server->set_reply(RECEPTIONS, CannedReply::json(page_reply(Json::array(
                                              {record(1, 11, "NEW", "x", 1), record(2, 22, "NEW2", "y", 2)}))));
            QVERIFY(model.load_data(50));
            QCOMPARE(model.rowCount(), 2);
        };
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        bool applied = true;
        try {
            applied = model.load_data(0);
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        QVERIFY(!applied);
        QCOMPARE(reset.count(), 1);  // the newer load's only
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.data(model.index(0, 2)).toString(), QStringLiteral("NEW"));
        QCOMPARE(model.current_offset, 50);
    }

    void fetch_that_throws_still_ends_the_reset() {
        ThrowingModel model;
        model.fail = false;
        server->set_reply(RECEPTIONS,
                          CannedReply::json(page_reply(Json::array({record(1, 11, "A", "x", 1)}))));
        model.load_data();
        QCOMPARE(model.rowCount(), 1);
        QTableView view;
        view.setModel(&model);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy about(&model, &QAbstractItemModel::modelAboutToBeReset);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        model.fail = true;
        bool raised = false;
        try {
            model.load_data(50);
        } catch (const std::runtime_error& e) {
            raised = QString::fromUtf8(e.what()) == QStringLiteral("backend exploded");
        }
        QVERIFY(raised);  // the error reaches the caller...
        QCOMPARE(about.count(), 1);
        QCOMPARE(reset.count(), 1);  // ...after the reset it began has ended
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.current_offset, 50);

        model.fail = false;
        model.refresh();  // and the model works on afterwards
        QCOMPARE(model.rowCount(), 1);
    }

    void kilometer_edit_data() {
        QTest::addColumn<QString>("id");       // JSON; "absent" for no key
        QTest::addColumn<QString>("current");  // JSON of car_kilometer; "absent" for no key
        QTest::addColumn<QVariant>("typed");
        QTest::addColumn<bool>("backend_ok");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("sent");  // JSON of car_kilometer sent; "absent" for no key; "" for no call
        QTest::addColumn<QVariant>("shown");
        QTest::addColumn<QString>("console");  // a line the model writes; empty: none of its own

        QTest::newRow("15000 over 12000")
            << "5"
            << "12000" << QVariant(15000) << true << true << "15000" << QVariant(15000) << "";
        QTest::newRow("typed as text")
            << "5"
            << "12000" << QVariant(" 15000 ") << true << true << "15000" << QVariant(15000) << "";
        QTest::newRow("persian digits")
            << "5"
            << "12000" << QVariant("۱۵۰۰۰") << true << true << "15000" << QVariant(15000) << "";
        QTest::newRow("zero") << "5"
                              << "12000" << QVariant(0) << true << true << "0" << QVariant(0) << "";
        QTest::newRow("clearing") << "5"
                                  << "\"12000\"" << QVariant("") << true << true << "absent"
                                  << QVariant(QString()) << "";
        QTest::newRow("clearing a number with blanks")
            << "5"
            << "12000" << QVariant("   ") << true << true << "absent" << QVariant(QString()) << "";
        QTest::newRow("clearing an empty cell")
            << "5"
            << "null" << QVariant("") << true << true << "" << QVariant(QString()) << "";
        QTest::newRow("clearing a missing value")
            << "5"
            << "absent" << QVariant("") << true << true << "" << QVariant(QString()) << "";
        QTest::newRow("negative") << "5"
                                  << "12000" << QVariant(-1) << true << false << "" << QVariant(12000) << "";
        QTest::newRow("negative text")
            << "5"
            << "12000" << QVariant("-300") << true << false << "" << QVariant(12000) << "";
        QTest::newRow("decimal") << "5"
                                 << "12000" << QVariant("12500.5") << true << false << "" << QVariant(12000)
                                 << "Error updating kilometer: ";
        QTest::newRow("decimal number") << "5"
                                        << "12000" << QVariant(12500.5) << true << false << ""
                                        << QVariant(12000) << "Error updating kilometer: ";
        QTest::newRow("letters") << "5"
                                 << "12000" << QVariant("abc") << true << false << "" << QVariant(12000)
                                 << "Error updating kilometer: ";
        QTest::newRow("digits and letters") << "5"
                                            << "12000" << QVariant("12k") << true << false << ""
                                            << QVariant(12000) << "Error updating kilometer: ";
        QTest::newRow("too large") << "5"
                                   << "12000" << QVariant("99999999999999999999999") << true << false << ""
                                   << QVariant(12000) << "Error updating kilometer: ";
        QTest::newRow("same number") << "5"
                                     << "12000" << QVariant(12000) << true << true << "" << QVariant(12000)
                                     << "";
        QTest::newRow("same number typed")
            << "5"
            << "12000" << QVariant("12000") << true << true << "" << QVariant(12000) << "";
        QTest::newRow("same as a fraction")
            << "5"
            << "12000.0" << QVariant(12000) << true << true << "" << QVariant(12000.0) << "";
        QTest::newRow("same digits held as text")
            << "5"
            << "\"12000\"" << QVariant(12000) << true << true << "12000" << QVariant(12000) << "";
        QTest::newRow("filling an empty cell")
            << "5"
            << "null" << QVariant("800") << true << true << "800" << QVariant(800) << "";
        QTest::newRow("no id") << "absent"
                               << "12000" << QVariant(15000) << true << false << "" << QVariant(12000) << "";
        QTest::newRow("null id") << "null"
                                 << "12000" << QVariant(15000) << true << false << "" << QVariant(12000)
                                 << "";
        QTest::newRow("id 0") << "0"
                              << "12000" << QVariant(15000) << true << false << "" << QVariant(12000) << "";
        QTest::newRow("empty id") << "\"\""
                                  << "12000" << QVariant(15000) << true << false << "" << QVariant(12000)
                                  << "";
        QTest::newRow("text id") << "\"5\""
                                 << "12000" << QVariant(15000) << true << true << "15000" << QVariant(15000)
                                 << "";
        QTest::newRow("backend refuses") << "5"
                                         << "12000" << QVariant(15000) << false << false << "15000"
                                         << QVariant(12000) << "API update_kilometer failed";
        QTest::newRow("backend refuses clearing") << "5"
                                                  << "12000" << QVariant("") << false << false << "absent"
                                                  << QVariant(12000) << "API update_kilometer failed";
    }
    void kilometer_edit() {
        QFETCH(QString, id);
        QFETCH(QString, current);
        QFETCH(QVariant, typed);
        QFETCH(bool, backend_ok);
        QFETCH(bool, result);
        QFETCH(QString, sent);
        QFETCH(QVariant, shown);
        QFETCH(QString, console);

        auto parse = [](const QString& s) { return s == "absent" ? ABSENT : Json::parse(s.toStdString()); };
        server->set_reply(KILOMETER,
                          CannedReply::json(backend_ok ? R"({"status": "success"})"
                                                       : R"({"status": "error", "message": "no"})"));
        ReceptionTableModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        load_one(model, parse(id), parse(current));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        const QModelIndex cell = model.index(0, ReceptionTableModel::COL_KILOMETER);
        testing_support::OutputCapture capture;
        const bool accepted = model.setData(cell, typed, Qt::EditRole);
        const QString printed = capture.text();
        QCOMPARE(accepted, result);
        if (console.isEmpty()) {
            QVERIFY2(!printed.contains("kilometer"), qPrintable(printed));
        } else {
            QVERIFY2(printed.contains(console), qPrintable(printed));
        }

        const auto reqs = server->requests_to(KILOMETER);
        if (sent.isEmpty()) {
            QCOMPARE(reqs.size(), size_t(0));
        } else {
            QCOMPARE(reqs.size(), size_t(1));
            QCOMPARE(reqs[0].method, std::string("POST"));
            const Json body = Json::parse(reqs[0].body);
            QCOMPARE(core::json_text(body["id"]), core::json_text(parse(id)));
            QCOMPARE(body["user_id"], Json(7));
            if (sent == "absent") {
                QVERIFY(!body.contains("car_kilometer"));
            } else {
                QCOMPARE(body["car_kilometer"], Json::parse(sent.toStdString()));
            }
        }
        const QVariant now = model.data(cell, Qt::DisplayRole);
        QCOMPARE(now, shown);
        QCOMPARE(now.typeId(), shown.typeId());
        // A change touches that one cell and nothing else.
        const bool stored = result && !sent.isEmpty();
        QCOMPARE(changed.count(), stored ? 1 : 0);
        if (stored) {
            QCOMPARE(changed[0][0].toModelIndex(), cell);
            QCOMPARE(changed[0][1].toModelIndex(), cell);
        }
        QCOMPARE(model.data(model.index(0, ReceptionTableModel::COL_VIN)).toString(), QStringLiteral("VIN1"));
    }

    void set_data_refuses_other_cells_and_roles_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("role");
        QTest::newRow("display role") << 0 << int(ReceptionTableModel::COL_KILOMETER) << int(Qt::DisplayRole);
        QTest::newRow("user role") << 0 << int(ReceptionTableModel::COL_KILOMETER) << int(Qt::UserRole);
        QTest::newRow("vin column") << 0 << int(ReceptionTableModel::COL_VIN) << int(Qt::EditRole);
        QTest::newRow("id column") << 0 << int(ReceptionTableModel::COL_ID) << int(Qt::EditRole);
        QTest::newRow("row beyond") << 1 << int(ReceptionTableModel::COL_KILOMETER) << int(Qt::EditRole);
    }
    void set_data_refuses_other_cells_and_roles() {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(int, role);
        ReceptionTableModel model;
        load_one(model, 5, 12000);
        QModelIndex index = model.index(row, column);
        if (row >= model.rowCount()) {
            // An index the model would not hand out, for a row that does not exist.
            ReceptionTableModel bigger;
            server->set_reply(RECEPTIONS, CannedReply::json(page_reply(Json::array(
                                              {record(1, 1, "a", "b", 1), record(2, 2, "c", "d", 2)}))));
            bigger.load_data();
            index = bigger.index(row, column);
            QVERIFY(!model.setData(model.index(row, column), 15000, role));
        } else {
            QVERIFY(!model.setData(index, 15000, role));
        }
        QCOMPARE(server->requests_to(KILOMETER).size(), size_t(0));
        QCOMPARE(model.data(model.index(0, ReceptionTableModel::COL_KILOMETER)), QVariant(12000));
        QVERIFY(!model.setData(QModelIndex(), 15000, Qt::EditRole));
    }

    void user_types_a_new_kilometer_in_the_spin_box() {
        ReceptionTableModel model;
        ReceptionProxyModel proxy;
        proxy.setSourceModel(&model);
        load_one(model, 5, 12000);
        QTableView view;
        view.setModel(&proxy);
        view.resize(800, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        const QModelIndex cell = proxy.index(0, ReceptionTableModel::COL_KILOMETER);
        view.setCurrentIndex(cell);
        QTest::keyClick(&view, Qt::Key_F2);
        auto* spin = view.viewport()->findChild<QSpinBox*>();
        QVERIFY(spin);  // a number in the cell: Qt's editor is a spin box
        QCOMPARE(spin->value(), 12000);
        QWidget* line = QApplication::focusWidget();
        QVERIFY(line);
        QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(line, QStringLiteral("15000"));
        QTest::keyClick(line, Qt::Key_Return);

        QTRY_COMPARE_WITH_TIMEOUT(server->requests_to(KILOMETER).size(), size_t(1), 5000);
        const Json body = Json::parse(server->requests_to(KILOMETER)[0].body);
        QCOMPARE(body["car_kilometer"], Json(15000));
        QCOMPARE(body["id"], Json(5));
        QCOMPARE(proxy.data(cell).toInt(), 15000);
    }

    void user_clears_a_kilometer_in_the_line_edit() {
        ReceptionTableModel model;
        load_one(model, 5, "12000");
        QTableView view;
        view.setModel(&model);
        view.resize(800, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        const QModelIndex cell = model.index(0, ReceptionTableModel::COL_KILOMETER);
        view.setCurrentIndex(cell);
        QTest::keyClick(&view, Qt::Key_F2);
        auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(edit);  // a text in the cell: Qt's editor is a line edit
        QCOMPARE(edit->text(), QStringLiteral("12000"));
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClick(edit, Qt::Key_Return);

        QTRY_COMPARE_WITH_TIMEOUT(server->requests_to(KILOMETER).size(), size_t(1), 5000);
        const Json body = Json::parse(server->requests_to(KILOMETER)[0].body);
        QVERIFY(!body.contains("car_kilometer"));
        QCOMPARE(body["id"], Json(5));
        QCOMPARE(model.data(cell), QVariant(QString()));
        QVERIFY(model.records()[0]["car_kilometer"].is_null());
    }

    void filter_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("ids");
        QTest::newRow("empty keeps all") << "" << QList<int>{1, 2, 77};
        QTest::newRow("lower case finds upper-case VIN") << "naam01" << QList<int>{1};
        QTest::newRow("upper case finds it too") << "NAAM01" << QList<int>{1};
        QTest::newRow("name ignoring case") << "sara" << QList<int>{2};
        QTest::newRow("persian name") << "رضا" << QList<int>{1, 77};
        QTest::newRow("12 keeps heram 1234 and a mobile holding 12") << "12" << QList<int>{1, 2};
        QTest::newRow("mobile fragment") << "0935111" << QList<int>{2};
        QTest::newRow("heram in Persian digits") << "۱۲۳۴" << QList<int>{1};
        QTest::newRow("heram in Arabic-Indic digits") << "١٢٣٤" << QList<int>{1};
        QTest::newRow("name with the Arabic yeh") << "علي" << QList<int>{1};
        QTest::newRow("id not searched") << "77" << QList<int>{};
        QTest::newRow("kilometre not searched") << "9876" << QList<int>{};
        QTest::newRow("blanks only keep all") << " " << QList<int>{1, 2, 77};
        QTest::newRow("blanks around are ignored") << " sara " << QList<int>{2};
        QTest::newRow("no match") << "zzz" << QList<int>{};
    }
    void filter() {
        QFETCH(QString, text);
        QFETCH(QList<int>, ids);
        Json r1 = record(1, 1234, "NAAM01CA9KK111111", "علی رضایی", 5000);
        r1["mobile"] = "09121234567";
        Json r2 = record(2, 5678, "VIN55555", "Sara", 98765);
        r2["mobile"] = "09351112222";
        Json r3 = record(77, nullptr, "", "رضا", nullptr);
        r3["mobile"] = "09900000000";
        server->set_reply(RECEPTIONS, CannedReply::json(page_reply(Json::array({r1, r2, r3}))));
        ReceptionTableModel model;
        ReceptionProxyModel proxy;
        proxy.setSourceModel(&model);
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.load_data();
        proxy.set_filter(text);
        QCOMPARE(proxy.filter_text, text);
        QCOMPARE(proxy.filterCaseSensitivity(), Qt::CaseInsensitive);
        QList<int> got;
        for (int r = 0; r < proxy.rowCount(); ++r) got << proxy.data(proxy.index(r, 0)).toInt();
        QCOMPARE(got, ids);

        proxy.set_filter(QString());
        QCOMPARE(proxy.rowCount(), 3);
    }

    void sorting_compares_numbers_as_numbers() {
        server->set_reply(
            RECEPTIONS,
            CannedReply::json(page_reply(Json::array(
                {record(1, 1234, "B", "x", 1), record(2, 99, "C", "y", 2), record(3, 5678, "A", "z", 3)}))));
        ReceptionTableModel model;
        ReceptionProxyModel proxy;
        proxy.setSourceModel(&model);
        model.load_data();
        QTableView view;
        view.setModel(&proxy);
        view.setSortingEnabled(true);
        view.sortByColumn(ReceptionTableModel::COL_HERAM, Qt::AscendingOrder);
        QList<int> ids;
        for (int r = 0; r < proxy.rowCount(); ++r) ids << proxy.data(proxy.index(r, 0)).toInt();
        QCOMPARE(ids, (QList<int>{2, 1, 3}));
        view.sortByColumn(ReceptionTableModel::COL_VIN, Qt::AscendingOrder);
        ids.clear();
        for (int r = 0; r < proxy.rowCount(); ++r) ids << proxy.data(proxy.index(r, 0)).toInt();
        QCOMPARE(ids, (QList<int>{3, 1, 2}));
    }
};

QTEST_MAIN(TestReceptionModels)
#include "test_reception_models.moc"
