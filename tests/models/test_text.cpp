#include <QtTest>
#include <limits>

#include "core/text.h"

class TestText : public QObject {
    Q_OBJECT
private slots:
    void folding_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("digits");
        QTest::addColumn<QString>("letters");
        QTest::newRow("persian digits") << "۰۹۱۲"
                                        << "0912"
                                        << "۰۹۱۲";
        QTest::newRow("arabic-indic digits") << "٠٩١٢"
                                             << "0912"
                                             << "٠٩١٢";
        QTest::newRow("mixed with text") << "abc ۴۵"
                                         << "abc 45"
                                         << "abc ۴۵";
        QTest::newRow("arabic yeh and kaf") << "علي كريمي"
                                            << "علي كريمي"
                                            << "علی کریمی";
        QTest::newRow("persian letters kept") << "علی کریمی"
                                              << "علی کریمی"
                                              << "علی کریمی";
        QTest::newRow("zwnj kept") << "می‌رود"
                                   << "می‌رود"
                                   << "می‌رود";
    }
    void folding() {
        QFETCH(QString, input);
        QFETCH(QString, digits);
        QFETCH(QString, letters);
        QCOMPARE(core::fold_digits(input), digits);
        QCOMPARE(core::fold_arabic_letters(input), letters);
    }

    // Numbers inside Persian sentences: Latin digits become Persian, the rest stays, and
    // folding brings the number back.
    void persian_digits_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("shown");
        QTest::newRow("progress") << "3 از 12" << "۳ از ۱۲";
        QTest::newRow("every digit") << "0123456789" << "۰۱۲۳۴۵۶۷۸۹";
        QTest::newRow("persian already") << "۴۵" << "۴۵";
        QTest::newRow("vin letters kept") << "NAAP41" << "NAAP۴۱";
    }
    void persian_digits() {
        QFETCH(QString, input);
        QFETCH(QString, shown);
        QCOMPARE(core::persian_digits(input), shown);
        QCOMPARE(core::fold_digits(shown), core::fold_digits(input));
    }

    void grouping_data() {
        QTest::addColumn<QString>("digits");
        QTest::addColumn<QString>("grouped");
        QTest::newRow("short") << "12"
                               << "12";
        QTest::newRow("three") << "999"
                               << "999";
        QTest::newRow("four") << "1000"
                              << "1,000";
        QTest::newRow("seven") << "1234567"
                               << "1,234,567";
        QTest::newRow("leading zeros") << "0001000"
                                       << "1,000";
        QTest::newRow("zeros only") << "0000"
                                    << "0";
        QTest::newRow("negative") << "-12500"
                                  << "-12,500";
        QTest::newRow("beyond 64 bits") << "123456789012345678901234"
                                        << "123,456,789,012,345,678,901,234";
    }
    void grouping() {
        QFETCH(QString, digits);
        QFETCH(QString, grouped);
        QCOMPARE(core::group_thousands(digits), grouped);
    }

    void collect_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("digits");
        QTest::newRow("mixed forms") << "۱2٣a,4"
                                     << "1234";
        QTest::newRow("none") << "abc"
                              << "";
    }
    void collect() {
        QFETCH(QString, input);
        QFETCH(QString, digits);
        QCOMPARE(core::collect_digits(input), digits);
    }

    void whole_part_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("whole");
        QTest::newRow("integer") << "12500"
                                 << "12500";
        QTest::newRow("fraction dropped") << "12500.7"
                                          << "12500";
        QTest::newRow("negative toward zero") << "-12.9"
                                              << "-12";
        QTest::newRow("negative below one") << "-0.5"
                                            << "0";
        QTest::newRow("plus sign") << "+7"
                                   << "7";
        QTest::newRow("blanks") << "  42 "
                                << "42";
        QTest::newRow("persian digits") << "۱۲۵۰۰"
                                        << "12500";
        QTest::newRow("point first") << ".5"
                                     << "0";
        QTest::newRow("trailing point") << "5."
                                        << "5";
        QTest::newRow("exponent") << "1.25e4"
                                  << "12500";
        QTest::newRow("negative exponent") << "125e-1"
                                           << "12";
        QTest::newRow("huge negative exponent is below one") << "12500e-9999999999999999999999"
                                                             << "0";
        QTest::newRow("huge positive exponent refused") << "1e9999999999999999999999"
                                                        << "";
        QTest::newRow("big") << "98765432109876543210"
                             << "98765432109876543210";
        QTest::newRow("letters") << "abc"
                                 << "";
        QTest::newRow("digits then letters") << "12a"
                                             << "";
        QTest::newRow("sign only") << "-"
                                   << "";
        QTest::newRow("point only") << "."
                                    << "";
        QTest::newRow("inf") << "inf"
                             << "";
        QTest::newRow("nan") << "nan"
                             << "";
        QTest::newRow("exponent without digits") << "1e"
                                                 << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void whole_part() {
        QFETCH(QString, input);
        QFETCH(QString, whole);
        QCOMPARE(core::whole_part_of_decimal(input), whole);
    }

    // What the desk can read by value, and what it must refuse instead of guessing.
    void latin_digits_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("latin");
        QTest::newRow("persian date") << "۱۴۰۳/۰۵/۱۲" << true << "1403/05/12";
        QTest::newRow("arabic-indic hour") << "١٤" << true << "14";
        QTest::newRow("mixed scripts") << "۱4٣" << true << "143";
        QTest::newRow("letters stay") << "VIN ۱a" << true << "VIN 1a";
        QTest::newRow("devanagari digits") << "१४०३" << false << "";
        QTest::newRow("superscript") << "12²" << false << "";
        QTest::newRow("fraction") << "½" << false << "";
        QTest::newRow("empty") << "" << true << "";
    }
    void latin_digits() {
        QFETCH(QString, input);
        QFETCH(bool, readable);
        QFETCH(QString, latin);
        const auto out = core::latin_digits(input);
        QCOMPARE(out.has_value(), readable);
        if (readable) QCOMPARE(*out, latin);
    }

    void read_whole_number_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("separators");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<qlonglong>("value");
        QTest::newRow("latin") << "15000" << false << true << 15000LL;
        QTest::newRow("persian") << "۱۵۰۰۰" << false << true << 15000LL;
        QTest::newRow("arabic-indic with sign") << "-١٢" << false << true << -12LL;
        QTest::newRow("plus") << "+0" << false << true << 0LL;
        QTest::newRow("comma refused without grouping") << "4,500" << false << false << 0LL;
        QTest::newRow("comma grouping") << "4,500,000" << true << true << 4500000LL;
        QTest::newRow("arabic separator grouping") << "۴٬۵۰۰٬۰۰۰" << true << true << 4500000LL;
        QTest::newRow("separator first") << ",45" << true << false << 0LL;
        QTest::newRow("devanagari") << "१२" << false << false << 0LL;
        QTest::newRow("letters") << "12a" << true << false << 0LL;
        QTest::newRow("sign only") << "-" << false << false << 0LL;
        QTest::newRow("empty") << "" << false << false << 0LL;
        QTest::newRow("lowest") << "-9223372036854775808" << false << true
                                << std::numeric_limits<qlonglong>::min();
        QTest::newRow("beyond 64 bits") << "9223372036854775808" << false << false << 0LL;
    }
    void read_whole_number() {
        QFETCH(QString, input);
        QFETCH(bool, separators);
        QFETCH(bool, readable);
        QFETCH(qlonglong, value);
        const auto out = core::read_whole_number(input, separators);
        QCOMPARE(out.has_value(), readable);
        if (readable) QCOMPARE(*out, value);
    }
};

QTEST_GUILESS_MAIN(TestText)
#include "test_text.moc"
