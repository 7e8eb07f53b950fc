// The shared definitions of the reception record: key order, warning lights, vocabularies and
// the encoding rules that the form, the models and the robot rely on.

#include <QtTest>
#include <set>
#include <string>

#include "core/json.h"
#include "services/reception_record.h"

class TestReceptionRecord : public QObject {
    Q_OBJECT
private slots:
    void key_order() {
        auto keys = reception::all_form_keys();
        QCOMPARE(QString::fromLatin1(keys.front()), QStringLiteral("heram_number"));
        QCOMPARE(QString::fromLatin1(keys[18]), QStringLiteral("car_defects"));
        // The lights follow car_defects in their fixed order.
        const char* lights[] = {"belt",       "airbag",       "service",     "handbrake",
                                "abs",        "tpms",         "brake_pad",   "battery",
                                "engine_oil", "check_engine", "temperature", "gearbox"};
        for (int i = 0; i < 12; ++i) {
            QCOMPARE(QString::fromLatin1(keys[19 + i]), QString::fromLatin1(lights[i]));
            QCOMPARE(QString::fromLatin1(reception::WARNING_LIGHTS[i].key), QString::fromLatin1(lights[i]));
            QCOMPARE(QString::fromLatin1(reception::WARNING_LIGHT_KEYS[i]), QString::fromLatin1(lights[i]));
        }
        std::set<std::string> unique(keys.begin(), keys.end());
        QCOMPARE(unique.size(), keys.size());
    }

    void light_labels() {
        // Labels carry the emoji with its variation selector where the form shows one.
        QCOMPARE(QString::fromUtf8(reception::WARNING_LIGHTS[0].label), QStringLiteral("🔔 کمربند"));
        QCOMPARE(QString::fromUtf8(reception::WARNING_LIGHTS[1].label),
                 QString::fromUtf8("\xF0\x9F\x9B\xA1\xEF\xB8\x8F ایربگ"));
        QCOMPARE(QString::fromUtf8(reception::WARNING_LIGHTS[11].label),
                 QString::fromUtf8("\xE2\x9A\x99\xEF\xB8\x8F گیربکس"));
    }

    void vocabularies() {
        QCOMPARE(reception::SERVICE_TYPES.size(), size_t(2));
        QCOMPARE(QString::fromUtf8(reception::SERVICE_TYPES[0]),
                 QString::fromUtf8(reception::DEFAULT_SERVICE_TYPE));
        QCOMPARE(QString::fromUtf8(reception::CAR_TYPES[0]), QString::fromUtf8(reception::DEFAULT_CAR_TYPE));
        QCOMPARE(QString::fromUtf8(reception::REPAIR_TYPES[0]),
                 QString::fromUtf8(reception::DEFAULT_REPAIR_TYPE));
        // The optional lists start with the empty entry that travels as null.
        for (const char* first : {reception::APPOINTMENT_TYPES[0], reception::GENDERS[0],
                                  reception::EDUCATIONS[0], reception::AGE_RANGES[0]}) {
            QCOMPARE(QString::fromUtf8(first), QString());
            QVERIFY(reception::choice_value(QString::fromUtf8(first)).is_null());
        }
        QCOMPARE(QString::fromUtf8(reception::AGE_RANGES[1]), QStringLiteral("زیر ۲۰"));
        QCOMPARE(reception::FUEL_STEPS[0], reception::DEFAULT_FUEL_LEVEL);
        QCOMPARE(reception::WHEEL_STEPS[3], 100);
    }

    void lights_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("on");
        QTest::newRow("number 1") << "1" << true;
        QTest::newRow("text 1") << "\"1\"" << true;
        QTest::newRow("number 1.0") << "1.0" << true;
        QTest::newRow("number 0") << "0" << false;
        QTest::newRow("text 0") << "\"0\"" << false;
        QTest::newRow("null") << "null" << false;
        QTest::newRow("true is not 1") << "true" << false;
        QTest::newRow("text with blank") << "\" 1\"" << false;
        QTest::newRow("number 2") << "2" << false;
        QTest::newRow("text yes") << "\"yes\"" << false;
    }
    void lights() {
        QFETCH(QString, value);
        QFETCH(bool, on);
        QCOMPARE(reception::light_on(Json::parse(value.toStdString())), on);
        Json rec = Json::object();
        rec["abs"] = Json::parse(value.toStdString());
        QCOMPARE(reception::light_on(rec, "abs"), on);
    }

    void light_missing_or_not_a_record() {
        QVERIFY(!reception::light_on(Json::object(), "belt"));
        QVERIFY(!reception::light_on(Json::array({1}), "belt"));
        QCOMPARE(reception::light_value(true), 1);
        QCOMPARE(reception::light_value(false), 0);
    }

    void numbers_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("has");
        QTest::addColumn<qlonglong>("number");
        QTest::newRow("number") << "75" << true << 75LL;
        QTest::newRow("text") << "\"75\"" << true << 75LL;
        QTest::newRow("float") << "50.0" << true << 50LL;
        QTest::newRow("null") << "null" << false << 0LL;
        QTest::newRow("empty text") << "\"\"" << false << 0LL;
        QTest::newRow("not a number") << "\"7a\"" << false << 0LL;
        QTest::newRow("boolean") << "true" << false << 0LL;
    }
    void numbers() {
        QFETCH(QString, value);
        QFETCH(bool, has);
        QFETCH(qlonglong, number);
        Json rec = Json::object();
        rec["fuel_level"] = Json::parse(value.toStdString());
        auto n = reception::number_of(rec, "fuel_level");
        QCOMPARE(n.has_value(), has);
        if (has) QCOMPARE(*n, number);
        QVERIFY(!reception::number_of(rec, "missing").has_value());
    }

    void texts() {
        Json rec = Json::parse("{\"a\": 50, \"b\": \"x\", \"c\": null}");
        QCOMPARE(reception::text_of(rec, "a"), QStringLiteral("50"));
        QCOMPARE(reception::text_of(rec, "b"), QStringLiteral("x"));
        QCOMPARE(reception::text_of(rec, "c"), QString());
        QCOMPARE(reception::text_of(rec, "missing"), QString());
    }

    void optional_values_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text_json");    // optional_text
        QTest::addColumn<QString>("choice_json");  // choice_value
        QTest::newRow("empty") << ""
                               << "null"
                               << "null";
        QTest::newRow("blanks only") << "  \n "
                                     << "null"
                                     << "\"  \\n \"";
        QTest::newRow("trimmed") << "  09123456789 "
                                 << "\"09123456789\""
                                 << "\"  09123456789 \"";
        QTest::newRow("persian") << "زن"
                                 << "\"\\u0632\\u0646\""
                                 << "\"\\u0632\\u0646\"";
    }
    void optional_values() {
        QFETCH(QString, typed);
        QFETCH(QString, text_json);
        QFETCH(QString, choice_json);
        QCOMPARE(QString::fromStdString(core::json_write(reception::optional_text(typed))), text_json);
        QCOMPARE(QString::fromStdString(core::json_write(reception::choice_value(typed))), choice_json);
    }

    void optional_numbers() {
        QVERIFY(reception::optional_number(std::nullopt).is_null());
        QCOMPARE(reception::optional_number(0).get<long long>(), 0LL);
        QCOMPARE(reception::optional_number(999999999LL).get<long long>(), reception::MAX_NUMBER_FIELD);
    }

    void defects_on_the_wire_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("wire");
        QTest::newRow("empty drawing") << "[]"
                                       << "\"[]\"";
        QTest::newRow("strokes as writer text")
            << "[{\"color\":\"#ff0000\",\"width\":3,\"points\":[[0.5,0.25]]}]"
            << "\"[{\\\"color\\\": \\\"#ff0000\\\", \\\"width\\\": 3, \\\"points\\\": [[0.5, 0.25]]}]\"";
        QTest::newRow("record") << "{\"a\":\"ب\"}"
                                << "\"{\\\"a\\\": \\\"\\\\u0628\\\"}\"";
        QTest::newRow("text unchanged") << "\"[{\\\"a\\\":1}]\""
                                        << "\"[{\\\"a\\\":1}]\"";
        QTest::newRow("null unchanged") << "null"
                                        << "null";
    }
    void defects_on_the_wire() {
        QFETCH(QString, value);
        QFETCH(QString, wire);
        Json v = Json::parse(value.toStdString());
        QCOMPARE(QString::fromStdString(core::json_write(reception::car_defects_for_wire(v))), wire);
    }

    void defects_strokes_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("strokes");
        QTest::newRow("decoded list kept") << "[{\"w\": 1}]"
                                           << "[{\"w\": 1}]";
        QTest::newRow("text decoded") << "\"[{\\\"w\\\": 1}]\""
                                      << "[{\"w\": 1}]";
        QTest::newRow("empty text list") << "\"[]\""
                                         << "[]";
        QTest::newRow("null") << "null"
                              << "[]";
        QTest::newRow("invalid JSON text") << "\"[{oops\""
                                           << "[]";
        QTest::newRow("text of an object") << "\"{\\\"a\\\": 1}\""
                                           << "[]";
        QTest::newRow("number") << "5"
                                << "[]";
    }
    void defects_strokes() {
        QFETCH(QString, value);
        QFETCH(QString, strokes);
        Json v = Json::parse(value.toStdString());
        QCOMPARE(QString::fromStdString(core::json_write(reception::car_defects_strokes(v))), strokes);
    }
};

QTEST_GUILESS_MAIN(TestReceptionRecord)
#include "test_reception_record.moc"
