#include <QSignalSpy>
#include <QtTest>

#include "models/free_customer_proxy_model.h"
#include "models/free_customer_table_model.h"

namespace {

Json parse(const char* text) { return Json::parse(text); }

enum { ColId, ColVin, ColName, ColMobile, ColFuel, ColKm, ColCreated };

QVariant cell(const FreeCustomerTableModel& m, int row, int col, int role = Qt::DisplayRole) {
    return m.data(m.index(row, col), role);
}

// The ids of the rows the proxy shows, in order, joined by ",".
QString visible_ids(const FreeCustomerProxyModel& proxy) {
    QStringList ids;
    for (int r = 0; r < proxy.rowCount(); ++r) {
        const QString id = proxy.index(r, ColId).data(Qt::EditRole).toString();
        ids << (id.isEmpty() ? QStringLiteral("null") : id);
    }
    return ids.join(u',');
}

}  // namespace

class TestFreeCustomerModels : public QObject {
    Q_OBJECT
private slots:
    // One record in, one cell out: the name and fuel pairs, empty cells, fuel and mileage texts.
    void display_texts_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("display");
        QTest::newRow("blank name falls back to full_name")
            << R"({"customer_name": "   ", "full_name": "رضا احمدی"})" << int(ColName) << "رضا احمدی";
        QTest::newRow("full_name only") << R"({"full_name": "سارا"})" << int(ColName) << "سارا";
        QTest::newRow("null name falls back")
            << R"({"customer_name": null, "full_name": "سارا"})" << int(ColName) << "سارا";
        QTest::newRow("name not trimmed") << R"({"customer_name": " علی "})" << int(ColName) << " علی ";
        QTest::newRow("no name at all") << R"({})" << int(ColName) << "-";
        QTest::newRow("no fuel member") << R"({"id": 1})" << int(ColFuel) << "-";
        QTest::newRow("fuel number") << R"({"fuel_type": 50})" << int(ColFuel) << "۵۰٪";
        QTest::newRow("fuel text") << R"({"fuel_type": "50"})" << int(ColFuel) << "۵۰٪";
        QTest::newRow("fuel_level fallback")
            << R"({"fuel_type": "", "fuel_level": 75})" << int(ColFuel) << "۷۵٪";
        QTest::newRow("zero id is not empty") << R"({"id": 0})" << int(ColId) << "0";
        QTest::newRow("absent vin") << R"({"id": 3})" << int(ColVin) << "-";
        QTest::newRow("blank vin") << R"({"vin": "  "})" << int(ColVin) << "-";
        QTest::newRow("vin") << R"({"vin": "NAS123"})" << int(ColVin) << "NAS123";
        QTest::newRow("created_at unchanged")
            << R"({"created_at": "1403/02/05 10:20"})" << int(ColCreated) << "1403/02/05 10:20";
        QTest::newRow("mileage with comma")
            << R"({"car_kilometer": "12,500"})" << int(ColKm) << "۱۲,۵۰۰ کیلومتر";
        QTest::newRow("mileage with fraction")
            << R"({"car_kilometer": 12500.7})" << int(ColKm) << "۱۲,۵۰۰ کیلومتر";
        QTest::newRow("mileage persian digits")
            << R"({"car_kilometer": "۱۲۵۰۰"})" << int(ColKm) << "۱۲,۵۰۰ کیلومتر";
        QTest::newRow("mileage arabic-indic digits")
            << R"({"car_kilometer": "١٢٥٠٠"})" << int(ColKm) << "۱۲,۵۰۰ کیلومتر";
        QTest::newRow("mileage zero") << R"({"car_kilometer": 0})" << int(ColKm) << "۰ کیلومتر";
        QTest::newRow("mileage letters") << R"({"car_kilometer": "abc"})" << int(ColKm) << "abc کیلومتر";
        QTest::newRow("mileage not a number keeps commas")
            << R"({"car_kilometer": "1,2x"})" << int(ColKm) << "1,2x کیلومتر";
        QTest::newRow("mileage null") << R"({"car_kilometer": null})" << int(ColKm) << "-";
        QTest::newRow("mileage empty") << R"({"car_kilometer": ""})" << int(ColKm) << "-";
        QTest::newRow("mileage large")
            << R"({"car_kilometer": 1234567})" << int(ColKm) << "۱,۲۳۴,۵۶۷ کیلومتر";
        QTest::newRow("mileage under kilometer") << R"({"kilometer": 900})" << int(ColKm) << "۹۰۰ کیلومتر";
        QTest::newRow("car_kilometer null, kilometer set")
            << R"({"car_kilometer": null, "kilometer": 18500})" << int(ColKm) << "۱۸,۵۰۰ کیلومتر";
        QTest::newRow("car_kilometer first")
            << R"({"car_kilometer": 700, "kilometer": 18500})" << int(ColKm) << "۷۰۰ کیلومتر";
        QTest::newRow("created_at in the Persian calendar")
            << R"({"created_at": "2027-01-02 06:34:51"})" << int(ColCreated) << "۱۴۰۵/۱۰/۱۲ ۰۶:۳۴";
        QTest::newRow("created_at, date alone")
            << R"({"created_at": "2025-03-20"})" << int(ColCreated) << "۱۴۰۳/۱۲/۳۰";
    }
    void display_texts() {
        QFETCH(QString, record);
        QFETCH(int, column);
        QFETCH(QString, display);
        FreeCustomerTableModel model;
        model.set_data(Json::array({Json::parse(record.toStdString())}));
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(cell(model, 0, column).toString(), display);
        QCOMPARE(cell(model, 0, column, Qt::TextAlignmentRole).value<Qt::Alignment>(),
                 Qt::Alignment(Qt::AlignCenter));
    }

    void tooltips_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("empty vin has none") << R"({"vin": ""})" << int(ColVin) << false << "";
        QTest::newRow("null mobile has none") << R"({"mobile": null})" << int(ColMobile) << false << "";
        QTest::newRow("absent created_at has none") << R"({})" << int(ColCreated) << false << "";
        QTest::newRow("id") << R"({"id": 15})" << int(ColId) << true << "15";
        QTest::newRow("vin") << R"({"vin": "NAS1"})" << int(ColVin) << true << "شماره شاسی کامل: NAS1";
        QTest::newRow("name") << R"({"full_name": "مینا"})" << int(ColName) << true << "نام مشتری: مینا";
        QTest::newRow("mobile") << R"({"mobile": "0912"})" << int(ColMobile) << true << "شماره موبایل: 0912";
        QTest::newRow("fuel raw") << R"({"fuel_type": 50})" << int(ColFuel) << true << "50";
        QTest::newRow("mileage raw without unit")
            << R"({"car_kilometer": "12,500"})" << int(ColKm) << true << "12,500";
        QTest::newRow("created") << R"({"created_at": "x"})" << int(ColCreated) << true << "زمان دقیق ثبت: x";
    }
    void tooltips() {
        QFETCH(QString, record);
        QFETCH(int, column);
        QFETCH(bool, present);
        QFETCH(QString, tooltip);
        FreeCustomerTableModel model;
        model.set_data(Json::array({Json::parse(record.toStdString())}));
        const QVariant tip = cell(model, 0, column, Qt::ToolTipRole);
        QCOMPARE(tip.isValid(), present);
        if (present) QCOMPARE(tip.toString(), tooltip);
    }

    void edit_role_is_raw_text() {
        FreeCustomerTableModel model;
        model.set_data(parse(R"([{"id": 7, "vin": null, "car_kilometer": "12,500", "fuel_type": 50}])"));
        QCOMPARE(cell(model, 0, ColId, Qt::EditRole).toString(), QString("7"));
        QCOMPARE(cell(model, 0, ColVin, Qt::EditRole).toString(), QString(""));
        QCOMPARE(cell(model, 0, ColKm, Qt::EditRole).toString(), QString("12,500"));
        QCOMPARE(cell(model, 0, ColFuel, Qt::EditRole).toString(), QString("50"));
        QVERIFY(!cell(model, 0, ColId, Qt::DecorationRole).isValid());
        QVERIFY(!model.data(model.index(1, 0)).isValid());
        QVERIFY(!model.data(QModelIndex()).isValid());
    }

    void normalisation_writes_both_members() {
        FreeCustomerTableModel model;
        model.set_data(
            parse(R"([{"id": 1, "customer_name": "  ", "full_name": "رضا", "fuel_level": "75"}])"));
        const Json row = *model.get_row_data(0);
        QCOMPARE(row["customer_name"], Json("رضا"));
        QCOMPARE(row["full_name"], Json("رضا"));
        QCOMPARE(row["fuel_type"], Json("75"));
        QCOMPARE(row["fuel_level"], Json("75"));
        QCOMPARE(row["id"], Json(1));
    }

    void set_data_keeps_only_records_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("rows");
        QTest::newRow("a text and a record") << R"(["abc", {"id": 1}])" << 1;
        QTest::newRow("numbers, lists and null dropped") << R"([1, [2], null, {"id": 2}, {"id": 3}])" << 2;
        QTest::newRow("empty list") << "[]" << 0;
        QTest::newRow("null") << "null" << 0;
        QTest::newRow("object instead of a list") << R"({"id": 1})" << 0;
    }
    void set_data_keeps_only_records() {
        QFETCH(QString, list);
        QFETCH(int, rows);
        FreeCustomerTableModel model;
        model.set_data(parse(R"([{"id": 99}, {"id": 98}, {"id": 97}])"));
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.set_data(Json::parse(list.toStdString()));
        QCOMPARE(resets.count(), 1);
        QCOMPARE(model.rowCount(), rows);
        QCOMPARE(model.columnCount(), 7);
        if (rows > 0) {
            // The model is flat: a valid parent has no children.
            QCOMPARE(model.rowCount(model.index(0, 0)), 0);
            QCOMPARE(model.columnCount(model.index(0, 0)), 0);
        }
    }

    void order_kept_and_clear() {
        FreeCustomerTableModel model;
        model.set_data(parse(R"([{"id": 3}, {"id": 1}, {"id": 2}])"));
        QCOMPARE(cell(model, 0, ColId).toString(), QString("3"));
        QCOMPARE(cell(model, 2, ColId).toString(), QString("2"));
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.clear();
        QCOMPARE(resets.count(), 1);
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(model.search_text(0).isEmpty());
    }

    void get_row_data_is_a_copy() {
        FreeCustomerTableModel model;
        model.set_data(parse(R"([{"id": 1, "vin": "A1"}])"));
        QVERIFY(!model.get_row_data(1));
        QVERIFY(!model.get_row_data(-1));
        Json copy = *model.get_row_data(0);
        copy["vin"] = "CHANGED";
        QCOMPARE(cell(model, 0, ColVin).toString(), QString("A1"));
        QCOMPARE((*model.get_row_data(0))["vin"], Json("A1"));
    }

    void find_row_by_id_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("row");
        QTest::newRow("number 15 found by text 15") << "\"15\"" << 1;
        QTest::newRow("number 15 found by number") << "15" << 1;
        QTest::newRow("text id found by number") << "20" << 2;
        QTest::newRow("missing") << "\"16\"" << -1;
        QTest::newRow("empty id does not match a row without id") << "\"\"" << -1;
        QTest::newRow("null") << "null" << -1;
    }
    void find_row_by_id() {
        QFETCH(QString, id);
        QFETCH(int, row);
        FreeCustomerTableModel model;
        model.set_data(parse(R"([{"vin": "no id"}, {"id": 15}, {"id": "20"}, {"id": 15}])"));
        QCOMPARE(model.find_row_by_id(Json::parse(id.toStdString())), row);
    }

    void header_data() {
        FreeCustomerTableModel model;
        const QStringList headers = {"شناسه",          "شاسی (VIN)", "نام مشتری", "موبایل",
                                     "نوع/میزان سوخت", "کیلومتر",    "تاریخ ثبت"};
        for (int c = 0; c < 7; ++c) QCOMPARE(model.headerData(c, Qt::Horizontal).toString(), headers[c]);
        QVERIFY(!model.headerData(7, Qt::Horizontal).isValid());
        QCOMPARE(model.headerData(0, Qt::Vertical).toString(), QString("1"));
        QCOMPARE(model.headerData(4, Qt::Vertical).toString(), QString("5"));
        QCOMPARE(model.headerData(0, Qt::Vertical, Qt::TextAlignmentRole).value<Qt::Alignment>(),
                 Qt::Alignment(Qt::AlignCenter));
        QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    }

    void flags_never_editable() {
        FreeCustomerTableModel model;
        model.set_data(parse(R"([{"id": 1}])"));
        QCOMPARE(model.flags(model.index(0, 2)), Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        QCOMPARE(model.flags(QModelIndex()), Qt::NoItemFlags);
    }

    void set_data_role_writes_pairs_and_search() {
        FreeCustomerTableModel model;
        FreeCustomerProxyModel proxy;
        proxy.setSourceModel(&model);
        model.set_data(parse(R"([{"id": 1, "customer_name": "قدیم", "fuel_type": 25}])"));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        QVERIFY(!model.setData(model.index(0, ColName), "x", Qt::DisplayRole));
        QVERIFY(!model.setData(model.index(5, ColName), "x"));
        QCOMPARE(changed.count(), 0);

        QVERIFY(model.setData(model.index(0, ColName), QString("  جدید  ")));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].toModelIndex(), model.index(0, ColName));
        const Json row = *model.get_row_data(0);
        QCOMPARE(row["customer_name"], Json("جدید"));
        QCOMPARE(row["full_name"], Json("جدید"));

        QVERIFY(model.setData(model.index(0, ColFuel), 100));
        QCOMPARE((*model.get_row_data(0))["fuel_level"], Json(100));
        QCOMPARE(cell(model, 0, ColFuel).toString(), QString("۱۰۰٪"));

        QVERIFY(model.setData(model.index(0, ColVin), QVariant()));
        QCOMPARE((*model.get_row_data(0))["vin"], Json(""));

        // The folded search text follows the edit.
        proxy.set_filter_query("جدید");
        QCOMPARE(proxy.rowCount(), 1);
        proxy.set_filter_query("قدیم");
        QCOMPARE(proxy.rowCount(), 0);
    }

    void update_row_data_merges() {
        FreeCustomerTableModel model;
        FreeCustomerProxyModel proxy;
        proxy.setSourceModel(&model);
        model.set_data(parse(R"([{"id": 1, "vin": "A1", "mobile": "0912", "customer_name": "علی"}])"));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QVERIFY(!model.update_row_data(1, parse(R"({"vin": "B"})")));
        QVERIFY(!model.update_row_data(0, Json("text")));
        QCOMPARE(changed.count(), 0);

        QVERIFY(model.update_row_data(0, parse(R"({"vin": "B2", "full_name": "حسن"})")));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].toModelIndex(), model.index(0, 0));
        QCOMPARE(changed[0][1].toModelIndex(), model.index(0, 6));
        const auto roles = changed[0][2].value<QList<int>>();
        QVERIFY(roles.contains(Qt::DisplayRole) && roles.contains(Qt::EditRole) &&
                roles.contains(Qt::ToolTipRole));
        const Json row = *model.get_row_data(0);
        QCOMPARE(row["vin"], Json("B2"));
        QCOMPARE(row["mobile"], Json("0912"));  // kept: the record lacked it
        QCOMPARE(row["customer_name"], Json("حسن"));
        proxy.set_filter_query("b2");
        QCOMPARE(proxy.rowCount(), 1);
        proxy.set_filter_query("a1");
        QCOMPARE(proxy.rowCount(), 0);
    }

    void normalize_str_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("folded");
        QTest::newRow("null") << "null"
                              << "";
        QTest::newRow("empty") << "\"\""
                               << "";
        QTest::newRow("number") << "15"
                                << "15";
        QTest::newRow("trimmed and lower") << "\"  NAS12ab \""
                                           << "nas12ab";
        QTest::newRow("persian digits") << "\"۰۹۱۲\""
                                        << "0912";
        QTest::newRow("arabic-indic digits") << "\"٠٩١٢\""
                                             << "0912";
        QTest::newRow("arabic yeh and kaf") << "\"علي كاظمي\""
                                            << "علی کاظمی";
        QTest::newRow("inner spaces kept") << "\"a  b\""
                                           << "a  b";
        QTest::newRow("blanks only") << "\"   \""
                                     << "";
    }
    void normalize_str() {
        QFETCH(QString, json);
        QFETCH(QString, folded);
        QCOMPARE(FreeCustomerProxyModel::normalize_str(Json::parse(json.toStdString())), folded);
    }

    void search_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("ids");
        QTest::newRow("empty shows all") << ""
                                         << "101,202,303,404,null";
        QTest::newRow("blanks only show all") << "   "
                                              << "101,202,303,404,null";
        QTest::newRow("persian digits find latin mobile") << "۰۹۱۲۳"
                                                          << "101";
        QTest::newRow("arabic-indic digits find latin mobile") << "٠٩١٢٣"
                                                               << "101";
        QTest::newRow("arabic yeh finds persian name") << "علي"
                                                       << "101";
        QTest::newRow("arabic kaf finds persian name") << "كاظم"
                                                       << "202";
        QTest::newRow("surrounding blanks ignored") << "  کاظم  "
                                                    << "202";
        QTest::newRow("vin in either case") << "nas9"
                                            << "202";
        QTest::newRow("chassis when vin empty") << "CH777"
                                                << "303";
        QTest::newRow("vin wins over chassis") << "HIDDEN"
                                               << "";
        QTest::newRow("phone when mobile empty") << "0217"
                                                 << "303";
        QTest::newRow("full_name through normalisation") << "مریم"
                                                         << "303";
        QTest::newRow("heram number") << "55501"
                                      << "404";
        QTest::newRow("description") << "خط و خش"
                                     << "404";
        QTest::newRow("null id still searched") << "NULLID"
                                                << "null";
        QTest::newRow("across two values") << "NAS9 حسن"
                                           << "202";
        QTest::newRow("id") << "404"
                            << "404";
        QTest::newRow("nothing") << "zzz"
                                 << "";
    }
    void search() {
        QFETCH(QString, query);
        QFETCH(QString, ids);
        FreeCustomerTableModel model;
        FreeCustomerProxyModel proxy;
        proxy.setSourceModel(&model);
        model.set_data(parse(R"([
            {"id": 101, "vin": "VX1", "customer_name": "علی رضایی", "mobile": "09123456789"},
            {"id": 202, "vin": "NAS9", "chassis": "HIDDEN", "customer_name": "حسن کاظمی", "mobile": "0935"},
            {"id": 303, "vin": "", "chassis": "ch777", "full_name": "مریم", "mobile": "", "phone": "0217"},
            {"id": 404, "vin": "Z", "heram_number": 55501, "description": "خط و خش روی در"},
            {"id": null, "vin": "nullid"}
        ])"));
        proxy.set_filter_query(query);
        QCOMPARE(visible_ids(proxy), ids);
    }

    void filter_survives_reset() {
        FreeCustomerTableModel model;
        FreeCustomerProxyModel proxy;
        proxy.setSourceModel(&model);
        proxy.set_filter_query("علي");
        model.set_data(parse(R"([{"id": 1, "customer_name": "علی"}, {"id": 2, "customer_name": "رضا"}])"));
        QCOMPARE(visible_ids(proxy), QString("1"));
        QCOMPARE(proxy.filter_text(), QString("علی"));
    }

    void proxy_without_source_accepts() {
        FreeCustomerProxyModel proxy;
        proxy.set_filter_query("x");
        QCOMPARE(proxy.rowCount(), 0);  // nothing to show, and no crash
    }
};

QTEST_GUILESS_MAIN(TestFreeCustomerModels)
#include "test_free_customer_models.moc"
