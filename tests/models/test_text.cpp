#include <QtTest>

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
};

QTEST_GUILESS_MAIN(TestText)
#include "test_text.moc"
