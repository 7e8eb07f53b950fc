// The history analysis's text rules, the grid's carry rules and the rating, as tables.

#include <QtTest>

#include "core/json.h"
#include "services/portal/history_analyzer.h"

using namespace history;

namespace {

const QString ZWNJ = QString(QChar(0x200C));

PartHistoryRecord record(const QString& category, const Json& km, const QString& date = {},
                         const QString& code = {}, const QString& name = {}) {
    PartHistoryRecord r = Json::object();
    r["reception_code"] = code.toStdString();
    r["km"] = km;
    r["date"] = date.toStdString();
    r["part_name"] = (name.isEmpty() ? category : name).toStdString();
    r["part_category"] = category.toStdString();
    r["part"] = category.toStdString();
    return r;
}

const PartStatusRow& row_of(const PartStatusRows& rows, const QString& category) {
    for (const auto& r : rows)
        if (QString::fromStdString(r["part"].get<std::string>()) == category) return r;
    qFatal("no row for the category");
}

QString field(const Json& row, const char* key) { return QString::fromStdString(row[key].get<std::string>()); }

GridRow grid_row(const QString& code, const QString& km, const QString& date, const QString& part = {},
                 const QString& price = {}) {
    return {code, km, date, part.isEmpty() ? QString() : QStringLiteral("L-1"), QString(), part, price,
            QString(), QString()};
}

}  // namespace

class TestHistoryRules : public QObject {
    Q_OBJECT

private slots:
    void digits_data() {
        QTest::addColumn<QString>("value");  // JSON
        QTest::addColumn<QString>("expected");
        QTest::newRow("null") << "null"
                              << "";
        QTest::newRow("persian") << "\"۰۱۲۳۴۵۶۷۸۹\""
                                 << "0123456789";
        QTest::newRow("arabic-indic") << "\"٠١٢٣٤٥٦٧٨٩\""
                                      << "0123456789";
        QTest::newRow("mixed with text kept") << "\"کیلومتر ۱۲٬5٠0 km\""
                                              << "کیلومتر 12٬500 km";
        QTest::newRow("number") << "1250"
                                << "1250";
    }
    void digits() {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(normalize_digits(Json::parse(value.toStdString())), expected);
    }

    void text_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("expected");
        QTest::newRow("null") << QString() << "";
        QTest::newRow("arabic yeh") << QString::fromUtf8("في") << QString::fromUtf8("فی");
        QTest::newRow("alef maksura") << QString::fromUtf8("مصطفى") << QString::fromUtf8("مصطفی");
        QTest::newRow("arabic kaf") << QString::fromUtf8("كد") << QString::fromUtf8("کد");
        QTest::newRow("heh with yeh above") << QString::fromUtf8("خانۀ") << QString::fromUtf8("خانه");
        QTest::newRow("teh marbuta") << QString::fromUtf8("قطعة") << QString::fromUtf8("قطعه");
        QTest::newRow("waw with hamza") << QString::fromUtf8("مؤسسه") << QString::fromUtf8("موسسه");
        QTest::newRow("alef with hamza") << QString::fromUtf8("إأ") << QString::fromUtf8("اا");
        QTest::newRow("zero-width non-joiner is a blank")
            << QString::fromUtf8("فیلتر") + ZWNJ + QString::fromUtf8("هوا") << QString::fromUtf8("فیلتر هوا");
        QTest::newRow("marks removed") << QString::fromUtf8("\u200Fکد\uFEFF۱") << QString::fromUtf8("کد۱");
        QTest::newRow("no-break space and runs of blanks")
            << QString::fromUtf8("  a\u00A0\u00A0b \t\n c  ") << "a b c";
        QTest::newRow("joiner at the edge trimmed") << ZWNJ + "a" + ZWNJ << "a";
    }
    void text() {
        QFETCH(QString, raw);
        QFETCH(QString, expected);
        QCOMPARE(normalize_text(raw), expected);
    }

    void compact() {
        const QString joined = QString::fromUtf8("فیلتربنزین");
        for (const QString& s : {QString::fromUtf8("فیلتر بنزین"), QString::fromUtf8("فیلتر-بنزین"),
                                 QString::fromUtf8("فیلتر") + ZWNJ + QString::fromUtf8("بنزین"),
                                 QString::fromUtf8(" فیلتر _ . / \\ بنزین "), joined})
            QCOMPARE(compact_text(s), joined);
        QCOMPARE(compact_text(QString::fromUtf8("فيلتر  بنزين")), joined);
        QCOMPARE(compact_text(" -_./\\ "), QString());
    }

    void number_data() {
        QTest::addColumn<QString>("value");  // JSON
        QTest::addColumn<qint64>("expected");
        QTest::newRow("null") << "null" << qint64(0);
        QTest::newRow("empty") << "\"\"" << qint64(0);
        QTest::newRow("no digit") << "\"ثبت نشده\"" << qint64(0);
        QTest::newRow("thousands commas") << "\"12,500\"" << qint64(12500);
        QTest::newRow("persian digits") << "\"۱۲,۵۰۰\"" << qint64(12500);
        QTest::newRow("arabic separator") << "\"١٢٬٥٠٠\"" << qint64(12500);
        QTest::newRow("label and colon") << "\"کیلومتر: 12500\"" << qint64(12500);
        QTest::newRow("blank between groups") << "\"12 500\"" << qint64(12500);
        QTest::newRow("joiner and marks") << "\"12\u200c500\u200f\ufeff\"" << qint64(12500);
        QTest::newRow("fraction") << "\"12500.75\"" << qint64(12500);
        QTest::newRow("first run only") << "\"12500 km / 3\"" << qint64(12500);
        QTest::newRow("minus sign not read") << "\"-300\"" << qint64(300);
        QTest::newRow("number") << "12500" << qint64(12500);
        QTest::newRow("fractional number") << "12500.5" << qint64(12500);
        QTest::newRow("too long for the type") << "\"123456789012345678901234567890\""
                                               << std::numeric_limits<qint64>::max();
    }
    void number() {
        QFETCH(QString, value);
        QFETCH(qint64, expected);
        QCOMPARE(parse_number(Json::parse(value.toStdString())), expected);
    }

    void category_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("fuel filter, arabic yeh in both words")
            << QString::fromUtf8("فيلتر بنزين پژو") << QString::fromUtf8("فیلتر بنزین");
        QTest::newRow("cabin alias with joiners for blanks")
            << QString::fromUtf8("فیلتر") + ZWNJ + QString::fromUtf8("هوای") + ZWNJ + QString::fromUtf8("اتاق")
            << QString::fromUtf8("فیلتر کابین");
        QTest::newRow("joined alias") << QString::fromUtf8("فیلترکولر تارا") << QString::fromUtf8("فیلتر کابین");
        QTest::newRow("hyphenated") << QString::fromUtf8("ضد-یخ ۴ لیتری") << QString::fromUtf8("ضد یخ");
        QTest::newRow("gearbox anywhere wins") << QString::fromUtf8("فیلتر روغن گیربکس")
                                               << QString::fromUtf8("روغن گیربکس");
        QTest::newRow("spark plug inside a longer name") << QString::fromUtf8("شمع موتور پایه بلند")
                                                         << QString::fromUtf8("شمع");
        QTest::newRow("fuel before plug") << QString::fromUtf8("صافی بنزین و شمع") << QString::fromUtf8("فیلتر بنزین");
        QTest::newRow("brake fluid") << QString::fromUtf8("مايع ترمز DOT4") << QString::fromUtf8("روغن ترمز");
        QTest::newRow("brake pad matches nothing") << QString::fromUtf8("لنت ترمز جلو") << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("separators only") << " - " << QString();
    }
    void category() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(detect_part_category(name), expected);
    }

    void separators_data() {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0") << qint64(0) << "0";
        QTest::newRow("999") << qint64(999) << "999";
        QTest::newRow("1000") << qint64(1000) << "1,000";
        QTest::newRow("40000") << qint64(40000) << "40,000";
        QTest::newRow("1234567") << qint64(1234567) << "1,234,567";
        QTest::newRow("-999") << qint64(-999) << "-999";
        QTest::newRow("-1000") << qint64(-1000) << "-1,000";
        QTest::newRow("-10000") << qint64(-10000) << "-10,000";
        QTest::newRow("-123456") << qint64(-123456) << "-123,456";
    }
    void separators() {
        QFETCH(qint64, n);
        QFETCH(QString, expected);
        QCOMPARE(with_separators(n), expected);
    }

    // The worked example on the fuel filter (every 20000 km), last replaced at 10000 km.
    void worked_example_data() {
        QTest::addColumn<qint64>("current");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("remaining");
        QTest::newRow("one interval ago: R = 0") << qint64(30000) << "نیاز به تعویض فوری (0 کیلومتر گذشته)"
                                                 << "0";
        QTest::newRow("R = 5000") << qint64(25000) << "هشدار تعویض (5,000 کیلومتر مانده)"
                                  << "5,000";
        QTest::newRow("R = 5001") << qint64(24999) << "مناسب (5,001 کیلومتر مانده)"
                                  << "5,001";
        QTest::newRow("R = 1") << qint64(29999) << "هشدار تعویض (1 کیلومتر مانده)"
                               << "1";
        QTest::newRow("overdue by 10000") << qint64(40000) << "نیاز به تعویض فوری (10,000 کیلومتر گذشته)"
                                          << "-10,000";
        QTest::newRow("current below the last replacement") << qint64(4000) << "مناسب (26,000 کیلومتر مانده)"
                                                            << "26,000";
    }
    void worked_example() {
        QFETCH(qint64, current);
        QFETCH(QString, status);
        QFETCH(QString, remaining);
        const QString fuel = QString::fromUtf8("فیلتر بنزین");
        const auto rows = calculate_status({record(fuel, 10000, " 1402/01/01 ", " R-7 ", " فیلتر بنزین تارا ")},
                                           current, "تارا", "1402/03/15");
        const auto& r = row_of(rows, fuel);
        QCOMPARE(field(r, "status"), status);
        QCOMPARE(field(r, "remaining_km"), remaining);
        QCOMPARE(field(r, "last_km"), QString("10,000"));
        QCOMPARE(field(r, "next_change_km"), QString("30,000"));
        QCOMPARE(field(r, "interval"), QString("20,000"));
        QCOMPARE(field(r, "last_date"), QString("1402/01/01"));
        QCOMPARE(field(r, "last_replace_date"), QString("1402/01/01"));
        QCOMPARE(field(r, "last_reception_code"), QString("R-7"));
        QCOMPARE(field(r, "last_raw_part_name"), QString::fromUtf8("فیلتر بنزین تارا"));
    }

    void rows_and_categories_without_records() {
        const auto rows = calculate_status({}, 50000, QString::fromUtf8("دنا"), "1401/01/01");
        QCOMPARE(rows.size(), PART_CATEGORIES.size());
        const std::vector<std::string> keys = {"car_model",      "warranty_start",  "part",
                                               "part_name",      "last_raw_part_name", "last_km",
                                               "next_change_km", "remaining_km",    "last_date",
                                               "last_replace_date", "status",       "last_reception_code",
                                               "interval"};
        for (size_t i = 0; i < rows.size(); ++i) {
            const auto& r = rows[i];
            std::vector<std::string> got;
            for (auto it = r.begin(); it != r.end(); ++it) got.push_back(it.key());
            QCOMPARE(got, keys);
            QCOMPARE(field(r, "part"), PART_CATEGORIES[i].name);
            QCOMPARE(field(r, "part_name"), PART_CATEGORIES[i].name);
            QCOMPARE(field(r, "car_model"), QString::fromUtf8("دنا"));
            QCOMPARE(field(r, "warranty_start"), QString("1401/01/01"));
            QCOMPARE(field(r, "status"), QString::fromUtf8("فاقد سابقه (نیاز به تعویض)"));
            QCOMPARE(field(r, "last_km"), QString::fromUtf8("ثبت نشده"));
            QCOMPARE(field(r, "next_change_km"), QString::fromUtf8("نامشخص"));
            QCOMPARE(field(r, "remaining_km"), QString::fromUtf8("نامشخص"));
            QCOMPARE(field(r, "last_date"), QString::fromUtf8("ثبت نشده"));
            QCOMPARE(field(r, "last_raw_part_name"), QString());
            QCOMPARE(field(r, "last_reception_code"), QString());
        }
        QCOMPARE(field(rows[0], "interval"), QString("20,000"));
        QCOMPARE(field(rows[1], "interval"), QString("30,000"));
        QCOMPARE(field(rows[5], "interval"), QString("40,000"));
    }

    void which_record_is_the_last_replacement() {
        const QString plug = QString::fromUtf8("شمع"), coolant = QString::fromUtf8("ضد یخ");
        const QString gearbox = QString::fromUtf8("روغن گیربکس");
        PartHistoryRecord by_part_only = record(gearbox, "۳۵٬۰۰۰", "1402/09/09", "G");
        by_part_only.erase("part_category");
        const auto rows = calculate_status(
            {
                // Equal mileages: the lower one in the grid gives date and code.
                record(plug, 20000, "1401/01/01", "A"),
                record(plug, 20000, "1401/02/02", "B"),
                // A higher mileage followed by a lower one: the higher one stays.
                record(coolant, 30000, "1401/05/05", "C"),
                record(coolant, 25000, "1401/06/06", "D"),
                // Mileage 0 (a part before any reception row) and unknown items are left out.
                record(QString::fromUtf8("فیلتر بنزین"), 0, "1400/01/01", "E"),
                record(QString::fromUtf8("لنت"), 40000, "1400/01/01", "F"),
                // The item from "part" when "part_category" is missing; mileage as text.
                by_part_only,
            },
            45000, {}, {});
        QCOMPARE(field(row_of(rows, plug), "last_reception_code"), QString("B"));
        QCOMPARE(field(row_of(rows, plug), "last_date"), QString("1401/02/02"));
        QCOMPARE(field(row_of(rows, coolant), "last_km"), QString("30,000"));
        QCOMPARE(field(row_of(rows, coolant), "last_reception_code"), QString("C"));
        QCOMPARE(field(row_of(rows, coolant), "status"), QString::fromUtf8("مناسب (25,000 کیلومتر مانده)"));
        QCOMPARE(field(row_of(rows, QString::fromUtf8("فیلتر بنزین")), "status"),
                 QString::fromUtf8("فاقد سابقه (نیاز به تعویض)"));
        QCOMPARE(field(row_of(rows, gearbox), "last_km"), QString("35,000"));
        QCOMPARE(field(row_of(rows, gearbox), "status"), QString::fromUtf8("مناسب (30,000 کیلومتر مانده)"));
    }

    void absurd_mileages_are_written_as_they_are() {
        const qint64 top = std::numeric_limits<qint64>::max();
        const auto rows = calculate_status({record(QString::fromUtf8("شمع"), Json(std::to_string(top)))}, 0, {}, {});
        const auto& r = row_of(rows, QString::fromUtf8("شمع"));
        QCOMPARE(field(r, "next_change_km"), QString("9,223,372,036,854,805,807"));
        QCOMPARE(field(r, "remaining_km"), QString("9,223,372,036,854,805,807"));
    }

    // The grid's rows become records: reception rows hand on code, mileage and date.
    void records_from_grid_rows() {
        const QString fuel = QString::fromUtf8("فيلتر بنزين");
        const auto records = extract_part_records({
            grid_row({}, {}, {}, QString::fromUtf8("روغن ترمز"), "100"),  // before any reception row
            grid_row(QString::fromUtf8(" كد ۱ "), QString::fromUtf8("۱۲٬۵۰۰"), QString::fromUtf8("۱۴۰۲/۰۱/۰۱")),
            grid_row({}, {}, {}, fuel, "200"),
            grid_row({}, {}, {}, QString::fromUtf8("لنت ترمز"), "300"),  // no item: no record
            grid_row({}, {}, {}),                                         // no part cells
            grid_row("R2", "0", {}, QString::fromUtf8("شمع"), "400"),     // mileage 0 keeps the carried one
            grid_row({}, "20,100", "1402/05/05", QString::fromUtf8("ضدیخ"), "500"),
        });
        QCOMPARE(records.size(), size_t(4));
        const auto km = [&](size_t i) { return records[i]["km"].get<qint64>(); };
        QCOMPARE(field(records[0], "part_category"), QString::fromUtf8("روغن ترمز"));
        QCOMPARE(km(0), qint64(0));
        QCOMPARE(field(records[0], "reception_code"), QString());
        QCOMPARE(field(records[1], "reception_code"), QString::fromUtf8("کد ۱"));
        QCOMPARE(km(1), qint64(12500));
        QCOMPARE(field(records[1], "date"), QString::fromUtf8("۱۴۰۲/۰۱/۰۱"));
        QCOMPARE(field(records[1], "part_name"), fuel);  // the name as the portal shows it
        QCOMPARE(field(records[1], "part"), QString::fromUtf8("فیلتر بنزین"));
        QCOMPARE(field(records[1], "price"), QString("200"));
        QCOMPARE(field(records[1], "logistic_code"), QString("L-1"));
        QCOMPARE(field(records[2], "reception_code"), QString("R2"));
        QCOMPARE(km(2), qint64(12500));
        QCOMPARE(field(records[2], "date"), QString::fromUtf8("۱۴۰۲/۰۱/۰۱"));
        QCOMPARE(km(3), qint64(20100));
        QCOMPARE(field(records[3], "date"), QString("1402/05/05"));
        QCOMPARE(field(records[3], "reception_code"), QString("R2"));
        std::vector<std::string> keys;
        for (auto it = records[0].begin(); it != records[0].end(); ++it) keys.push_back(it.key());
        QCOMPARE(keys, (std::vector<std::string>{"reception_code", "km", "date", "logistic_code", "supplier",
                                                 "part_name", "part_category", "part", "price", "quantity",
                                                 "warranty"}));
    }
};

QTEST_GUILESS_MAIN(TestHistoryRules)
#include "test_history_rules.moc"
