// Every row of the robot's option tables for the portal's reception wizard, as the portal
// expects them: a typo in one row would register a car with a wrong value and pass unseen.

#include <QtTest>

#include "services/portal/free_customer_submission.h"
#include "services/portal/reception_submission.h"
#include "services/portal/wizard_stages.h"

namespace {

using Mapping = QString (*)(const QString&);

QString repair(const QString& v) { return portal::repair_option(v); }
QString turn(const QString& v) { return portal::appointment_option(v); }
QString sex(const QString& v) { return portal::gender_option(v); }
QString education(const QString& v) { return portal::education_option(v); }
QString age(const QString& v) { return portal::age_option(v); }
QString service(const QString& v) { return portal::service_type_radio(v); }
QString car(const QString& v) { return portal::car_type_radio(v); }
// The free-customer flow's own tables, each with a default instead of "0".
namespace fc = portal::free_customer;
QString fc_repair(const QString& v) { return fc::repair_option(v); }
QString fc_turn(const QString& v) { return fc::turn_option(v); }
QString fc_sex(const QString& v) { return fc::sex_option(v); }
QString fc_education(const QString& v) { return fc::education_option(v); }
QString fc_age(const QString& v) { return fc::age_option(v); }

}  // namespace

Q_DECLARE_METATYPE(Mapping)

class TestPortalMappings : public QObject {
    Q_OBJECT
private slots:
    void option_tables_data() {
        QTest::addColumn<Mapping>("map");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("option");
        const struct {
            const char* table;
            Mapping map;
            std::vector<std::pair<const char*, const char*>> rows;
        } tables[] = {
            {"repair",
             repair,
             {{"تعمیرات معمولی", "41631"},
              {"تعمیرات موتور", "41632"},
              {"تعمیرات گیربکس", "41633"},
              {"صافکاری و نقاشی", "41634"},
              {"از طرف CRM", "41989"},
              {"از طرف فنی و مهندسی", "41990"},
              {"تعمیرات بدنه", "0"},
              {"", "0"}}},
            {"appointment",
             turn,
             {{"اینترنتی", "52"},
              {"تلفنی", "53"},
              {"بدون وقت", "54"},
              {"امداد حمل", "99"},
              {"SMS", "102"},
              {"توصیه شده (VIP)", "103"},
              {"حضوری", "54"},
              {"بدون نوبت", "54"},
              {"sms", "0"},
              {"VIP", "0"}}},
            {"gender", sex, {{"مرد", "40"}, {"زن", "41"}, {"آقا", "0"}}},
            {"education",
             education,
             {{"زیر دیپلم", "46"},
              {"دیپلم", "47"},
              {"فوق دیپلم", "48"},
              {"لیسانس", "49"},
              {"فوق لیسانس", "50"},
              {"بالاتر از فوق لیسانس", "51"},
              {"کاردانی", "48"},
              {"کارشناسی", "49"},
              {"کارشناسی ارشد", "50"},
              {"دکتری", "51"},
              {"دکترا", "0"}}},
            {"age",
             age,
             {{"بین 18 تا 30 سال", "42"},
              {"بین ۱۸ تا ۳۰ سال", "42"},
              {"بین 31 تا 45 سال", "43"},
              {"بین ۳۱ تا ۴۵ سال", "43"},
              {"بین 46 تا 60 سال", "44"},
              {"بین ۴۶ تا ۶۰ سال", "44"},
              {"بالای 60 سال", "45"},
              {"بالای ۶۰ سال", "45"},
              {"زیر 20", "42"},
              {"20 تا 30", "42"},
              {"31 تا 40", "43"},
              {"41 تا 50", "44"},
              {"51 تا 60", "44"},
              // Digits are compared as written: Persian digits have rows of their own only where
              // the table gives them.
              {"۲۰ تا ۳۰", "0"},
              {"زیر ۲۰", "0"}}},
            {"service radio",
             service,
             {{"عادی", "#ctl00_ContentPlaceHolder1_ckServiceadi"},
              {"اولیه", "#ctl00_ContentPlaceHolder1_ckAvalie"},
              {"دوره‌ای", "#ctl00_ContentPlaceHolder1_ckServiceadi"}}},
            {"car radio",
             car,
             {{"عادی", "#ctl00_ContentPlaceHolder1_ckAadi"},
              {"تصادفی", "#ctl00_ContentPlaceHolder1_ckTasadofi"},
              {"امداد", "#ctl00_ContentPlaceHolder1_ckEmdad"},
              {"کمپین", "#ctl00_ContentPlaceHolder1_ckAadi"}}},
            {"free-customer repair",
             fc_repair,
             {{"معمولی", "41631"},
              {"موتور", "41632"},
              {"گیربکس", "41633"},
              {"صافکاری", "41634"},
              {"CRM", "41989"},
              {"فنی", "41990"},
              {"تعمیرات موتور", "41631"}}},
            {"free-customer appointment",
             fc_turn,
             {{"اینترنتی", "52"},
              {"تلفنی", "53"},
              {"حضوری", "54"},
              {"بدون وقت", "54"},
              {"بدون نوبت", "54"},
              {"امداد حمل", "99"},
              {"SMS", "102"},
              {"VIP", "103"},
              {"توصیه شده (VIP)", "54"}}},
            {"free-customer gender", fc_sex, {{"مرد", "40"}, {"زن", "41"}, {"", "40"}}},
            {"free-customer education",
             fc_education,
             {{"زیر دیپلم", "46"},
              {"دیپلم", "47"},
              {"فوق دیپلم", "48"},
              {"کاردانی", "48"},
              {"لیسانس", "49"},
              {"کارشناسی", "49"},
              {"فوق لیسانس", "50"},
              {"ارشد", "50"},
              {"دکتری", "51"},
              {"بالاتر", "51"},
              {"کارشناسی ارشد", "47"}}},
            {"free-customer age",
             fc_age,
             {{"بین 18 تا 30", "42"},
              {"18-30", "42"},
              {"بین 31 تا 45", "43"},
              {"31-45", "43"},
              {"بین 46 تا 60", "44"},
              {"46-60", "44"},
              {"بالای 60", "45"},
              {">60", "45"},
              {"بین ۱۸ تا ۳۰", "43"}}},
        };
        for (const auto& t : tables)
            for (const auto& [value, option] : t.rows)
                QTest::addRow("%s: %s", t.table, value)
                    << t.map << QString::fromUtf8(value) << QString::fromUtf8(option);
    }
    void option_tables() {
        QFETCH(Mapping, map);
        QFETCH(QString, value);
        QFETCH(QString, option);
        QCOMPARE(map(value), option);
    }

    void levels_data() {
        QTest::addColumn<long long>("level");
        QTest::addColumn<QString>("fuel");
        QTest::addColumn<QString>("tyres");
        QTest::newRow("25") << 25LL << "1"
                            << "1";
        QTest::newRow("50") << 50LL << "2"
                            << "2";
        QTest::newRow("75") << 75LL << "3"
                            << "3";
        QTest::newRow("100") << 100LL << "4"
                             << "4";
        QTest::newRow("60") << 60LL << "2"
                            << "3";
        QTest::newRow("0") << 0LL << "2"
                           << "3";
    }
    void levels() {
        QFETCH(long long, level);
        QFETCH(QString, fuel);
        QFETCH(QString, tyres);
        QCOMPARE(portal::level_option(level, QStringLiteral("2")), fuel);
        QCOMPARE(portal::level_option(level, QStringLiteral("3")), tyres);
    }

    // The lights in their order, each with its check box.
    void light_boxes() {
        const std::vector<std::pair<const char*, const char*>> expected = {{"belt", "ckKamarband"},
                                                                           {"airbag", "ckKisehava"},
                                                                           {"service", "ckService"},
                                                                           {"handbrake", "ckTormozdasti"},
                                                                           {"abs", "ckABS"},
                                                                           {"tpms", "ckTPMS"},
                                                                           {"brake_pad", "ckLent"},
                                                                           {"battery", "ckBatri"},
                                                                           {"engine_oil", "ckRoghanmotor"},
                                                                           {"check_engine", "ckCheck"},
                                                                           {"temperature", "ckHararat"},
                                                                           {"gearbox", "ckGearbox"}};
        const auto& boxes = portal::light_boxes();
        QCOMPARE(boxes.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(QString::fromUtf8(boxes[i].key), QString::fromUtf8(expected[i].first));
            QCOMPARE(QString::fromUtf8(boxes[i].suffix), QString::fromUtf8(expected[i].second));
            QCOMPARE(portal::light_selector(boxes[i]),
                     QStringLiteral("#ctl00_ContentPlaceHolder1_") + QString::fromUtf8(expected[i].second));
        }
    }
};

QTEST_GUILESS_MAIN(TestPortalMappings)
#include "test_portal_mappings.moc"
