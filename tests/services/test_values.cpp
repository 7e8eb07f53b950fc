// The rules for reading record values: what counts as absent, the text and whole number a
// value gives, and the three readings of a warning light.

#include <QtTest>

#include "services/values.h"

class TestValues : public QObject {
    Q_OBJECT

private slots:
    void text_and_number_data() {
        QTest::addColumn<QString>("value");  // the member "v" as JSON; empty: no member
        QTest::addColumn<bool>("blank_absent");
        QTest::addColumn<QString>("text");  // "<none>" for absent
        QTest::addColumn<QString>("number");
        const QString none = QStringLiteral("<none>");
        QTest::newRow("missing") << "" << false << none << none;
        QTest::newRow("null") << "null" << false << none << none;
        QTest::newRow("false") << "false" << false << none << none;
        QTest::newRow("zero") << "0" << false << none << none;
        QTest::newRow("text zero") << "\"0\"" << false << none << none;
        QTest::newRow("text zero with blanks") << "\" 0 \"" << false << none << none;
        QTest::newRow("empty list") << "[]" << false << none << none;
        QTest::newRow("blanks kept empty") << "\"   \"" << false << "" << none;
        QTest::newRow("blanks absent") << "\"   \"" << true << none << none;
        QTest::newRow("trimmed") << "\" 75 \"" << false << "75"
                                 << "75";
        QTest::newRow("number") << "100" << false << "100"
                                << "100";
        QTest::newRow("fraction") << "25.7" << false << "25.7" << none;
        QTest::newRow("whole fraction") << "100.0" << false << "100.0" << none;
        QTest::newRow("true") << "true" << false << "True" << none;
        QTest::newRow("text 00") << "\"00\"" << false << "00"
                                 << "0";
    }
    void text_and_number() {
        QFETCH(QString, value);
        QFETCH(bool, blank_absent);
        QFETCH(QString, text);
        QFETCH(QString, number);
        Json record = Json::object();
        if (!value.isEmpty()) record["v"] = Json::parse(value.toStdString());
        const auto blank = blank_absent ? values::Blank::Absent : values::Blank::Empty;
        const auto t = values::text(record, {"v"}, blank);
        QCOMPARE(t ? *t : QStringLiteral("<none>"), text);
        const auto n = values::whole_number(record, {"v"}, blank);
        QCOMPARE(n ? QString::number(*n) : QStringLiteral("<none>"), number);
        QCOMPARE(values::text_or(record, {"v"}, QStringLiteral("d"), blank), t ? *t : QStringLiteral("d"));
    }

    // The first present key wins; an absent first key hands over to the next.
    void first_present_key() {
        const Json r = Json::parse(R"({"a": "0", "b": " x ", "c": "y"})");
        QCOMPARE(values::text_or(r, {"a", "b", "c"}, "d"), QStringLiteral("x"));
        QCOMPARE(values::text_or(r, {"z"}, "d"), QStringLiteral("d"));
        QCOMPARE(values::text_or(Json::array({1}), {"a"}, "d"), QStringLiteral("d"));
    }

    void lights_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("form");
        QTest::addColumn<bool>("exact");
        QTest::addColumn<bool>("yes");
        QTest::newRow("1") << "1" << true << true << true;
        QTest::newRow("text 1") << "\"1\"" << true << true << true;
        QTest::newRow("1.0") << "1.0" << true << false << false;
        QTest::newRow("true") << "true" << false << false << true;
        QTest::newRow("text True") << "\"True\"" << false << false << true;
        QTest::newRow("text with blank") << "\" 1\"" << false << false << true;
        QTest::newRow("yes") << "\"yes\"" << false << false << true;
        QTest::newRow("on") << "\" ON \"" << false << false << true;
        QTest::newRow("2") << "2" << false << false << false;
        QTest::newRow("0") << "0" << false << false << false;
        QTest::newRow("null") << "null" << false << false << false;
    }
    void lights() {
        QFETCH(QString, value);
        QFETCH(bool, form);
        QFETCH(bool, exact);
        QFETCH(bool, yes);
        const Json v = Json::parse(value.toStdString());
        QCOMPARE(values::light_lit(v, values::Light::Form), form);
        QCOMPARE(values::light_lit(v, values::Light::Exact), exact);
        QCOMPARE(values::light_lit(v, values::Light::Yes), yes);
        Json r = Json::object();
        r["abs"] = v;
        QCOMPARE(values::light_lit(r, "abs", values::Light::Exact), exact);
        QVERIFY(!values::light_lit(Json::object(), "abs", values::Light::Yes));
    }
};

QTEST_GUILESS_MAIN(TestValues)
#include "test_values.moc"
