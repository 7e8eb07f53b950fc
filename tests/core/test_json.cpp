#include <QtTest>

#include "core/json.h"

class TestJson : public QObject {
    Q_OBJECT
private slots:
    void text_form_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("text");
        QTest::newRow("int") << "50" << "50";
        QTest::newRow("float keeps .0") << "50.0" << "50.0";
        QTest::newRow("true") << "true" << "True";
        QTest::newRow("false") << "false" << "False";
        QTest::newRow("null") << "null" << "";
        QTest::newRow("text") << "\"سلام\"" << "سلام";
        QTest::newRow("array") << "[1,\"a\"]" << "[1, \"a\"]";
    }
    void text_form() {
        QFETCH(QString, json);
        QFETCH(QString, text);
        QCOMPARE(core::json_text(Json::parse(json.toStdString())), text);
    }

    void whole_numbers_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("has");
        QTest::addColumn<qlonglong>("value");
        QTest::newRow("int") << "17" << true << 17LL;
        QTest::newRow("text") << "\"17\"" << true << 17LL;
        QTest::newRow("blanks and sign") << "\" -4 \"" << true << -4LL;
        QTest::newRow("leading plus") << "\"+17\"" << true << 17LL;
        QTest::newRow("plus and minus") << "\"+-17\"" << false << 0LL;
        QTest::newRow("fraction cut") << "12.9" << true << 12LL;
        QTest::newRow("negative fraction toward zero") << "-12.9" << true << -12LL;
        QTest::newRow("x17") << "\"x17\"" << false << 0LL;
        QTest::newRow("12a") << "\"12a\"" << false << 0LL;
        QTest::newRow("12.5 as text") << "\"12.5\"" << false << 0LL;
        QTest::newRow("empty") << "\"\"" << false << 0LL;
        QTest::newRow("null") << "null" << false << 0LL;
        QTest::newRow("sign only") << "\"-\"" << false << 0LL;
        QTest::newRow("largest as text") << "\"9223372036854775807\"" << true << 9223372036854775807LL;
        QTest::newRow("20 digits as text") << "\"12345678901234567890\"" << false << 0LL;
        QTest::newRow("20 digits below zero as text") << "\"-12345678901234567890\"" << false << 0LL;
        QTest::newRow("number past the largest") << "18446744073709551615" << false << 0LL;
    }
    void whole_numbers() {
        QFETCH(QString, json);
        QFETCH(bool, has);
        QFETCH(qlonglong, value);
        auto n = core::json_to_int(Json::parse(json.toStdString()));
        QCOMPARE(n.has_value(), has);
        if (has) QCOMPARE(*n, value);
    }

    void blank_values_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("blank");
        QTest::newRow("null") << "null" << true;
        QTest::newRow("false") << "false" << true;
        QTest::newRow("zero") << "0" << true;
        QTest::newRow("zero fraction") << "0.0" << true;
        QTest::newRow("empty text") << "\"\"" << true;
        QTest::newRow("empty list") << "[]" << true;
        QTest::newRow("empty object") << "{}" << true;
        QTest::newRow("true") << "true" << false;
        QTest::newRow("one") << "1" << false;
        QTest::newRow("negative") << "-3" << false;
        QTest::newRow("text zero") << "\"0\"" << false;
        QTest::newRow("blank text") << "\" \"" << false;
        QTest::newRow("list") << "[0]" << false;
    }
    void blank_values() {
        QFETCH(QString, json);
        QFETCH(bool, blank);
        QCOMPARE(core::json_is_blank(Json::parse(json.toStdString())), blank);
    }

    void writer() {
        Json j = Json::object();
        j["name"] = "علی";
        j["n"] = nullptr;
        j["list"] = Json::array({1, 2.5, true});
        j["emoji"] = "😀";
        j["q"] = "a\"b\\c\n";
        QCOMPARE(QString::fromStdString(core::json_write(j)),
                 QStringLiteral("{\"name\": \"\\u0639\\u0644\\u06cc\", \"n\": null, \"list\": [1, 2.5, true], "
                                "\"emoji\": \"\\ud83d\\ude00\", \"q\": \"a\\\"b\\\\c\\n\"}"));
        QCOMPARE(QString::fromStdString(core::json_write(Json::array())), QStringLiteral("[]"));
        QCOMPARE(QString::fromStdString(core::json_write(Json::object())), QStringLiteral("{}"));
        // Key order is kept as inserted.
        Json o = Json::object();
        o["z"] = 1;
        o["a"] = 2;
        QCOMPARE(QString::fromStdString(core::json_write(o)), QStringLiteral("{\"z\": 1, \"a\": 2}"));
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "test_json.moc"
