#include <QGuiApplication>
#include <QScreen>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

#include "free_customer_typing.h"
#include "services/free_customer_api.h"
#include "support/fake_server.h"
#include "support/typing.h"
#include "ui/widgets/car_defect_canvas.h"
#include "ui/shell/form_style.h"
#include "ui/free_customers/free_customer_edit_form.h"
#include "ui/shell/screen_fit.h"
#include "ui/shell/messages.h"

using testing_support::CannedReply;
using testing_support::FakeServer;

namespace {

const std::string UPDATE = "/api/free_customer_update.php";

// What the user sees in the named field of the form.
QString field(const FreeCustomerEditForm& f, const QString& name) {
    if (name == "txt_heram") return f.txt_heram->text();
    if (name == "txt_vin") return f.txt_vin->text();
    if (name == "txt_name") return f.txt_name->text();
    if (name == "txt_mobile") return f.txt_mobile->text();
    if (name == "txt_price") return f.txt_price->text();
    if (name == "txt_delivery_date") return f.txt_delivery_date->text();
    if (name == "txt_delivery_time") return f.txt_delivery_time->text();
    if (name == "txt_description") return f.txt_description->toPlainText();
    if (name == "cmb_fuel") return f.cmb_fuel->currentText();
    if (name == "cmb_wheel") return f.cmb_wheel->currentText();
    if (name == "cmb_gender") return f.cmb_gender->currentText();
    if (name == "cmb_age") return f.cmb_age->currentText();
    if (name == "cmb_repair_type") return f.cmb_repair_type->currentText();
    if (name == "cmb_turn_type") return f.cmb_turn_type->currentText();
    if (name == "cmb_education") return f.cmb_education->currentText();
    if (name == "service") return f.bg_service->checkedButton()->text();
    if (name == "car_type") return f.bg_car_type->checkedButton()->text();
    qFatal("unknown field");
}

// Fixtures are written with ' for " so that they read easily inside C++ strings.
QString dq(const QString& text) { return QString(text).replace(u'\'', u'"'); }
Json J(const QString& text) { return Json::parse(dq(text).toStdString()); }

QStringList keys_of(const Json& object) {
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys << QString::fromStdString(it.key());
    return keys;
}

}  // namespace

class TestFreeCustomerEditForm : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<FakeServer> server;
    std::unique_ptr<FreeCustomerAPI> api;

private slots:
    void init() {
        server = std::make_unique<FakeServer>();
        server->set_reply(UPDATE,
                          CannedReply::json(dq("{'status': 'success', 'message': 'از سرور'}").toStdString()));
        api = std::make_unique<FreeCustomerAPI>(server->base_url("/api"), 5);
    }
    void cleanup() {
        api.reset();
        server.reset();
    }

    void window_settings() {
        FreeCustomerEditForm form(Json::object(), nullptr, api.get());
        QCOMPARE(form.windowTitle(), QString("ویرایش اطلاعات مشتری آزاد و پذیرش"));
        // 1020 x 860 where the screen has room; the test screen (800 x 600) has less, and the
        // dialog takes no more than its available area, frame included.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(form.size(), QSize(1020, 860).boundedTo(area.size().shrunkBy(screen_fit::FRAME_ALLOWANCE)));
        QCOMPARE(form.layoutDirection(), Qt::RightToLeft);
        // The reception form's palette, the combo arrow's picture found where the sheet points.
        QCOMPARE(form.styleSheet(), form_style_sheet());
        const auto arrow =
            QRegularExpression(QStringLiteral("image: url\\(\"([^\"]+)\"\\)")).match(form.styleSheet());
        QVERIFY(arrow.hasMatch());
        QVERIFY(!QImage(arrow.captured(1)).isNull());
        QVERIFY(form.findChild<QWidget*>("form_container") != nullptr);
        QCOMPARE(form.defect_canvas->load_variant(), CarDefectCanvas::LoadVariant::FreeCustomer);
        QVERIFY(form.isAncestorOf(form.defect_canvas));
        QCOMPARE(form.light_checkboxes.size(), size_t(12));
        QCOMPARE(form.light_checkboxes.value("abs")->text(), QString("🛑 ABS"));
        QCOMPARE(form.cmb_age->itemText(3), QString("۳۰ تا ۴۰"));
        QCOMPARE(form.cmb_turn_type->count(), 7);
        QCOMPARE(form.txt_delivery_date->inputMask(), QString("0000/00/00"));
        QCOMPARE(form.btn_save->text(), QString("💾 ذخیره تغییرات پرونده"));
        QCOMPARE(form.btn_cancel->text(), QString("❌ انصراف"));
    }

    void loading_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("shown");
        QTest::newRow("fuel 75 as a number") << "{'fuel_level': 75}"
                                             << "cmb_fuel"
                                             << "75";
        QTest::newRow("no fuel member") << "{}"
                                        << "cmb_fuel"
                                        << "25";
        QTest::newRow("fuel_type 100 without fuel_level") << "{'fuel_type': 100}"
                                                          << "cmb_fuel"
                                                          << "100";
        QTest::newRow("fuel_level wins") << "{'fuel_level': '50', 'fuel_type': 100}"
                                         << "cmb_fuel"
                                         << "50";
        QTest::newRow("fuel 50.0 keeps its fraction") << "{'fuel_level': 50.0}"
                                                      << "cmb_fuel"
                                                      << "25";
        QTest::newRow("wheel") << "{'wheel_condition': '75'}"
                               << "cmb_wheel"
                               << "75";
        QTest::newRow("no wheel") << "{}"
                                  << "cmb_wheel"
                                  << "25";
        QTest::newRow("empty gender") << "{'gender': ''}"
                                      << "cmb_gender"
                                      << "مرد";
        QTest::newRow("gender") << "{'gender': 'زن'}"
                                << "cmb_gender"
                                << "زن";
        QTest::newRow("unknown age") << "{'age_range': '۹۰ تا ۱۰۰'}"
                                     << "cmb_age"
                                     << "۳۰ تا ۴۰";
        QTest::newRow("age") << "{'age_range': 'زیر ۲۰'}"
                             << "cmb_age"
                             << "زیر ۲۰";
        QTest::newRow("unknown repair") << "{'repair_type': 'بدنه'}"
                                        << "cmb_repair_type"
                                        << "تعمیرات معمولی";
        QTest::newRow("repair") << "{'repair_type': 'تعمیرات موتور'}"
                                << "cmb_repair_type"
                                << "تعمیرات موتور";
        QTest::newRow("no appointment") << "{}"
                                        << "cmb_turn_type"
                                        << "تلفنی";
        QTest::newRow("appointment case-sensitive") << "{'appointment_type': 'sms'}"
                                                    << "cmb_turn_type"
                                                    << "تلفنی";
        QTest::newRow("appointment") << "{'appointment_type': 'SMS'}"
                                     << "cmb_turn_type"
                                     << "SMS";
        QTest::newRow("no education") << "{'education': null}"
                                      << "cmb_education"
                                      << "فوق دیپلم";
        QTest::newRow("heram") << "{'heram_number': 123, 'horm_number': 9}"
                               << "txt_heram"
                               << "123";
        QTest::newRow("heram 0 gives horm") << "{'heram_number': 0, 'horm_number': 77}"
                                            << "txt_heram"
                                            << "77";
        QTest::newRow("empty heram gives horm") << "{'heram_number': '', 'horm_number': '5'}"
                                                << "txt_heram"
                                                << "5";
        QTest::newRow("absent heram gives horm") << "{'horm_number': 8}"
                                                 << "txt_heram"
                                                 << "8";
        QTest::newRow("no heram at all") << "{}"
                                         << "txt_heram"
                                         << "";
        QTest::newRow("name") << "{'customer_name': 'علی', 'full_name': 'قدیمی'}"
                              << "txt_name"
                              << "علی";
        QTest::newRow("empty name gives full_name") << "{'customer_name': '', 'full_name': 'سارا'}"
                                                    << "txt_name"
                                                    << "سارا";
        QTest::newRow("mobile") << "{'mobile': '09121234567'}"
                                << "txt_mobile"
                                << "09121234567";
        QTest::newRow("vin") << "{'vin': 'nas123'}"
                             << "txt_vin"
                             << "nas123";
        QTest::newRow("date") << "{'delivery_date': '1403/05/12'}"
                              << "txt_delivery_date"
                              << "1403/05/12";
        QTest::newRow("hour") << "{'delivery_time': 14}"
                              << "txt_delivery_time"
                              << "14";
        QTest::newRow("no description") << "{}"
                                        << "txt_description"
                                        << "خودرو از لحاظ ظاهری سالم است";
        QTest::newRow("blank description") << "{'description': '   '}"
                                           << "txt_description"
                                           << "خودرو از لحاظ ظاهری سالم است";
        QTest::newRow("description trimmed") << "{'description': '  خط روی در  '}"
                                             << "txt_description"
                                             << "خط روی در";
        QTest::newRow("price plain digits grouped") << "{'estimated_price': '1234567'}"
                                                    << "txt_price"
                                                    << "1,234,567";
        QTest::newRow("price as a number") << "{'estimated_price': 2500000}"
                                           << "txt_price"
                                           << "2,500,000";
        QTest::newRow("price regrouped") << "{'estimated_price': '12,34,5'}"
                                         << "txt_price"
                                         << "12,345";
        QTest::newRow("price with a point runs together") << "{'estimated_price': '1234.50'}"
                                                          << "txt_price"
                                                          << "123,450";
        QTest::newRow("price persian digits") << "{'estimated_price': '۱۲۳۴'}"
                                              << "txt_price"
                                              << "1,234";
        QTest::newRow("price letters only") << "{'estimated_price': 'abc'}"
                                            << "txt_price"
                                            << "";
        QTest::newRow("first service") << "{'service_type': 'اولیه'}"
                                       << "service"
                                       << "اولیه";
        QTest::newRow("other service") << "{'service_type': 'ویژه'}"
                                       << "service"
                                       << "عادی";
        QTest::newRow("campaign") << "{'car_type': 'کمپین'}"
                                  << "car_type"
                                  << "کمپین";
        QTest::newRow("accident") << "{'car_type': 'تصادفی'}"
                                  << "car_type"
                                  << "تصادفی";
        QTest::newRow("rescue") << "{'car_type': 'امداد'}"
                                << "car_type"
                                << "امداد";
        QTest::newRow("unknown category") << "{'car_type': 'x'}"
                                          << "car_type"
                                          << "عادی";
    }
    void loading() {
        QFETCH(QString, record);
        QFETCH(QString, field);
        QFETCH(QString, shown);
        FreeCustomerEditForm form(J(record), nullptr, api.get());
        QCOMPARE(::field(form, field), shown);
        QCOMPARE(server->request_count(), size_t(0));  // loading asks the backend nothing
    }

    void lights_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("abs");
        QTest::newRow("light_abs 0 wins over the map")
            << "{'light_abs': 0, 'warning_lights': {'abs': 1}}" << false;
        QTest::newRow("light_abs 1 wins over the map")
            << "{'light_abs': 1, 'warning_lights': {'abs': 0}}" << true;
        QTest::newRow("map given as JSON text")
            << QString::fromStdString(Json{{"warning_lights", dq("{'abs': 1}").toStdString()}}.dump())
            << true;
        QTest::newRow("map text that is not JSON")
            << QString::fromStdString(Json{{"warning_lights", "abs: on"}}.dump()) << false;
        QTest::newRow("map true") << "{'warning_lights': {'abs': true}}" << true;
        QTest::newRow("map zero") << "{'warning_lights': {'abs': 0}}" << false;
        QTest::newRow("map text one") << "{'warning_lights': {'abs': '1'}}" << true;
        QTest::newRow("map text zero") << "{'warning_lights': {'abs': '0'}}" << false;
        QTest::newRow("light text 1") << "{'light_abs': '1'}" << true;
        QTest::newRow("light boolean") << "{'light_abs': true}" << true;
        QTest::newRow("null light falls to the map")
            << "{'light_abs': null, 'warning_lights': {'abs': 1}}" << true;
        QTest::newRow("nothing") << "{}" << false;
    }
    void lights() {
        QFETCH(QString, record);
        QFETCH(bool, abs);
        FreeCustomerEditForm form(J(record), nullptr, api.get());
        QCOMPARE(form.light_checkboxes.value("abs")->isChecked(), abs);
        QVERIFY(!form.light_checkboxes.value("belt")->isChecked());
    }

    void light_not_a_whole_number_fails_the_load_data() {
        QTest::addColumn<QString>("record");
        QTest::newRow("letters") << "{'light_abs': 'x'}";
        QTest::newRow("fraction text") << "{'light_gearbox': '1.5'}";
        QTest::newRow("empty text") << "{'light_belt': ''}";
        QTest::newRow("a list") << "{'light_tpms': [1]}";
    }
    void light_not_a_whole_number_fails_the_load() {
        QFETCH(QString, record);
        QVERIFY_THROWS_EXCEPTION(FreeCustomerLoadError, FreeCustomerEditForm(J(record), nullptr, api.get()));
    }

    void drawing_loaded_in_the_free_customer_way() {
        const Json record = {
            {"car_defects",
             dq("[{'color': '#3b82f6', 'width': 4, 'points': [{'x': 380, 'y': 200}, {'x': 0.3, 'y': 0.7}]}]")
                 .toStdString()}};
        FreeCustomerEditForm form(record, nullptr, api.get());
        const Json strokes = form.defect_canvas->get_defects_data();
        QCOMPARE(strokes.size(), size_t(1));
        QCOMPARE(strokes[0]["points"][0], Json({{"x", 0.5}, {"y", 0.5}}));
        QCOMPARE(strokes[0]["points"][1], Json({{"x", 0.3}, {"y", 0.7}}));
    }

    void price_grouped_while_typing_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("latin digits") << "1234567"
                                      << "1,234,567";
        QTest::newRow("persian digits") << "۱۲۳۴۵"
                                        << "12,345";
        QTest::newRow("arabic-indic digits") << "٩٨٧٦"
                                             << "9,876";
        QTest::newRow("a letter in an empty field") << "a"
                                                    << "";
        QTest::newRow("letters between digits") << "1a2b3c4"
                                                << "1,234";
        QTest::newRow("leading zeros") << "0001000"
                                       << "1,000";
        QTest::newRow("zeros only") << "000"
                                    << "0";
        QTest::newRow("beyond a machine integer") << "12345678901234567890123"
                                                  << "12,345,678,901,234,567,890,123";
    }
    void price_grouped_while_typing() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        FreeCustomerEditForm form(Json::object(), nullptr, api.get());
        form.show();
        form.txt_price->setFocus();
        free_customer_testing::type_text(form.txt_price, typed);
        QCOMPARE(form.txt_price->text(), shown);
        QCOMPARE(form.txt_price->cursorPosition(), int(shown.size()));
    }

    void deleting_a_comma_puts_it_back() {
        FreeCustomerEditForm form(Json{{"estimated_price", "1234567"}}, nullptr, api.get());
        form.show();
        QCOMPARE(form.txt_price->text(), QString("1,234,567"));
        form.txt_price->setFocus();
        form.txt_price->setCursorPosition(2);  // just after the first ","
        QTest::keyClick(form.txt_price, Qt::Key_Backspace);
        QCOMPARE(form.txt_price->text(), QString("1,234,567"));
        QCOMPARE(form.txt_price->cursorPosition(), 2);
        // Deleting a digit regroups and keeps the cursor where the user is.
        form.txt_price->setCursorPosition(5);  // after "1,234"
        QTest::keyClick(form.txt_price, Qt::Key_Backspace);
        QCOMPARE(form.txt_price->text(), QString("123,567"));
        QCOMPARE(form.txt_price->cursorPosition(), 3);
        // Everything deleted: the field is empty.
        form.txt_price->selectAll();
        QTest::keyClick(form.txt_price, Qt::Key_Delete);
        QCOMPARE(form.txt_price->text(), QString(""));
    }

    void save_sends_the_payload_in_order() {
        messages::Recorder rec;
        const Json record = J(
            "{"
            "'id': 42, 'heram_number': 1234, 'mobile': '09120000000', 'vin': 'nasX1', 'customer_name': 'علی',"
            "'fuel_type': 75, 'wheel_condition': 50, 'car_type': 'کمپین', 'service_type': 'اولیه',"
            "'repair_type': 'تعمیرات گیربکس', 'appointment_type': 'SMS', 'estimated_price': '2500000',"
            "'gender': 'زن', 'education': 'دیپلم', 'age_range': 'زیر ۲۰', 'car_kilometer': 99000,"
            "'warning_lights': {'belt': 1}, 'light_abs': 1,"
            "'car_defects': [{'color': '#ef4444', 'width': 3, 'points': [{'x': 0.1, 'y': 0.2}]}]}");
        FreeCustomerEditForm form(record, nullptr, api.get());
        form.show();
        QSignalSpy saved(&form, &FreeCustomerEditForm::data_saved);
        rec.set_next_answer(QMessageBox::Yes);  // "nasX1" is no 17-character chassis number
        QTest::mouseClick(form.btn_save, Qt::LeftButton);

        const auto reqs = server->requests_to(UPDATE);
        QCOMPARE(reqs.size(), size_t(1));
        QCOMPARE(reqs[0].method, std::string("POST"));
        const Json body = Json::parse(reqs[0].body);
        const QStringList expected_keys = {"id",
                                           "heram_number",
                                           "mobile",
                                           "vin",
                                           "wheel_condition",
                                           "customer_name",
                                           "full_name",
                                           "car_type",
                                           "fuel_level",
                                           "fuel_type",
                                           "delivery_time",
                                           "service_type",
                                           "repair_type",
                                           "delivery_date",
                                           "appointment_type",
                                           "estimated_price",
                                           "education",
                                           "gender",
                                           "age_range",
                                           "description",
                                           "warning_lights",
                                           "car_defects",
                                           "light_belt",
                                           "light_airbag",
                                           "light_service",
                                           "light_handbrake",
                                           "light_abs",
                                           "light_tpms",
                                           "light_brake_pad",
                                           "light_battery",
                                           "light_engine_oil",
                                           "light_check_engine",
                                           "light_temperature",
                                           "light_gearbox"};
        QCOMPARE(keys_of(body), expected_keys);
        QCOMPARE(body["id"], Json(42));
        QCOMPARE(body["heram_number"], Json("1234"));
        QCOMPARE(body["vin"], Json("NASX1"));  // folded to capitals, saved after the question
        QCOMPARE(body["wheel_condition"], Json("50"));
        QCOMPARE(body["customer_name"], Json("علی"));
        QCOMPARE(body["full_name"], Json("علی"));
        QCOMPARE(body["car_type"], Json("کمپین"));  // unchanged category sent again
        QCOMPARE(body["fuel_level"], Json("75"));
        QCOMPARE(body["fuel_type"], Json("75"));
        QCOMPARE(body["delivery_time"], Json(""));    // untouched hour
        QCOMPARE(body["delivery_date"], Json("//"));  // untouched date: the mask's separators
        QCOMPARE(body["service_type"], Json("اولیه"));
        QCOMPARE(body["repair_type"], Json("تعمیرات گیربکس"));
        QCOMPARE(body["appointment_type"], Json("SMS"));
        QCOMPARE(body["estimated_price"], Json("2,500,000"));
        QCOMPARE(body["education"], Json("دیپلم"));
        QCOMPARE(body["gender"], Json("زن"));
        QCOMPARE(body["age_range"], Json("زیر ۲۰"));
        QCOMPARE(body["description"], Json("خودرو از لحاظ ظاهری سالم است"));
        QCOMPARE(keys_of(body["warning_lights"]),
                 QStringList({"belt", "airbag", "service", "handbrake", "abs", "tpms", "brake_pad", "battery",
                              "engine_oil", "check_engine", "temperature", "gearbox"}));
        QCOMPARE(body["warning_lights"]["belt"], Json(1));
        QCOMPARE(body["warning_lights"]["abs"], Json(1));
        QCOMPARE(body["warning_lights"]["gearbox"], Json(0));
        QCOMPARE(body["light_belt"], Json(1));
        QCOMPARE(body["light_abs"], Json(1));
        QCOMPARE(body["light_airbag"], Json(0));
        QVERIFY(body["car_defects"].is_array());
        QCOMPARE(body["car_defects"][0]["points"][0], Json({{"x", 0.1}, {"y", 0.2}}));
        QVERIFY(!body.contains("car_kilometer"));

        QCOMPARE(rec.count(), 2);  // the chassis question, then the outcome
        QCOMPARE(rec.last().kind, messages::Kind::Information);
        QCOMPARE(rec.last().title, QString("موفقیت"));
        QCOMPARE(rec.last().text, QString("اطلاعات مشتری آزاد با موفقیت ذخیره شد."));
        QCOMPARE(saved.count(), 1);
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QVERIFY(!form.isVisible());
    }

    void edits_reach_the_payload() {
        messages::Recorder rec;
        FreeCustomerEditForm form(Json{{"id", "7"}, {"car_type", "کمپین"}}, nullptr, api.get());
        form.show();
        QTest::mouseClick(form.rb_car_rescue, Qt::LeftButton);
        QTest::mouseClick(form.light_checkboxes.value("gearbox"), Qt::LeftButton);
        form.txt_delivery_date->setFocus();
        form.txt_delivery_date->setCursorPosition(0);
        QTest::keyClicks(form.txt_delivery_date, "14030512");
        form.txt_delivery_time->setFocus();
        form.txt_delivery_time->setCursorPosition(0);
        QTest::keyClicks(form.txt_delivery_time, "9");
        form.txt_vin->clear();
        QTest::keyClicks(form.txt_vin, "  NAS9  ");
        form.txt_name->clear();
        free_customer_testing::type_text(form.txt_name, "مریم");
        form.txt_description->clear();
        free_customer_testing::type_text(form.txt_description, " شکستگی ");
        form.txt_mobile->clear();
        QTest::keyClicks(form.txt_mobile, "091212345678999");  // the validator stops at eleven digits
        QTest::keyClicks(form.txt_heram, "12x");
        rec.set_next_answer(QMessageBox::Yes);  // a short chassis number, saved when asked
        QTest::mouseClick(form.btn_save, Qt::LeftButton);

        const Json body = Json::parse(server->requests_to(UPDATE).at(0).body);
        QCOMPARE(body["id"], Json("7"));
        QCOMPARE(body["car_type"], Json("امداد"));
        QCOMPARE(body["light_gearbox"], Json(1));
        QCOMPARE(body["warning_lights"]["gearbox"], Json(1));
        QCOMPARE(body["delivery_date"], Json("1403/05/12"));
        QCOMPARE(body["delivery_time"], Json("9"));
        QCOMPARE(body["vin"], Json("NAS9"));
        QCOMPARE(body["customer_name"], Json("مریم"));
        QCOMPARE(body["full_name"], Json("مریم"));
        QCOMPARE(body["description"], Json("شکستگی"));
        QCOMPARE(body["mobile"], Json("09121234567"));
        QCOMPARE(body["heram_number"], Json("12"));
    }

    // Digits of the three scripts, typed on any keyboard layout, are sent as Latin digits.
    void digits_of_three_scripts_are_sent_as_latin_data() { testing_support::three_digit_scripts(); }
    void digits_of_three_scripts_are_sent_as_latin() {
        QFETCH(QChar, zero);
        const auto in_script = [&](const QString& latin) { return testing_support::in_script(latin, zero); };
        messages::Recorder rec;
        FreeCustomerEditForm form(Json{{"id", 5}}, nullptr, api.get());
        form.show();
        const auto type_fresh = [](QLineEdit* e, const QString& text) {
            e->setFocus();
            e->setCursorPosition(0);
            free_customer_testing::type_text(e, text);
        };
        type_fresh(form.txt_heram, in_script("8812"));
        type_fresh(form.txt_mobile, in_script("09121234567"));
        type_fresh(form.txt_delivery_date, in_script("14030512"));
        type_fresh(form.txt_delivery_time, in_script("14"));
        type_fresh(form.txt_price, in_script("4500000"));
        QCOMPARE(form.txt_mobile->text(), in_script("09121234567"));
        QTest::mouseClick(form.btn_save, Qt::LeftButton);
        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().kind, messages::Kind::Information);
        const Json body = Json::parse(server->requests_to(UPDATE).at(0).body);
        QCOMPARE(body["heram_number"], Json("8812"));
        QCOMPARE(body["mobile"], Json("09121234567"));
        QCOMPARE(body["delivery_date"], Json("1403/05/12"));
        QCOMPARE(body["delivery_time"], Json("14"));
        QCOMPARE(body["estimated_price"], Json("4,500,000"));
    }

    // A date the mask let through with digits the desk cannot read is refused, naming it.
    void unreadable_date_is_refused_and_nothing_is_sent() {
        messages::Recorder rec;
        FreeCustomerEditForm form(Json{{"id", 5}}, nullptr, api.get());
        form.resize(1020, 400);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.txt_delivery_date->setFocus();
        form.txt_delivery_date->setCursorPosition(0);
        free_customer_testing::type_text(form.txt_delivery_date, "१४०३०५१२");
        const QString shown = form.txt_delivery_date->text();
        QTest::mouseClick(form.btn_save, Qt::LeftButton);
        QCOMPARE(server->request_count(), size_t(0));
        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().kind, messages::Kind::Warning);
        QVERIFY2(rec.last().text.contains("«تاریخ تحویل»"), qPrintable(rec.last().text));
        QVERIFY(form.isVisible());
        QCOMPARE(form.txt_delivery_date->text(), shown);
        QCOMPARE(QApplication::focusWidget(), form.txt_delivery_date);
    }

    void save_failure_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("backend refusal")
            << "{'status': 'error', 'message': 'پرونده قفل است'}" << 200 << "پرونده قفل است";
        QTest::newRow("refusal with an empty message")
            << "{'status': 'error', 'message': ''}" << 200 << "خطایی رخ داده است.";
    }
    void save_failure() {
        QFETCH(QString, reply);
        QFETCH(int, status);
        QFETCH(QString, text);
        messages::Recorder rec;
        server->set_reply(UPDATE, CannedReply::json(dq(reply).toStdString(), status));
        FreeCustomerEditForm form(Json{{"id", 3}}, nullptr, api.get());
        form.show();
        QSignalSpy saved(&form, &FreeCustomerEditForm::data_saved);
        form.txt_vin->setText("KEEP0000000000017");
        QTest::mouseClick(form.btn_save, Qt::LeftButton);
        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().kind, messages::Kind::Critical);
        QCOMPARE(rec.last().title, QString("خطا در ذخیره‌سازی"));
        QCOMPARE(rec.last().text, text);
        QCOMPARE(saved.count(), 0);
        QVERIFY(form.isVisible());
        QCOMPARE(form.txt_vin->text(), QString("KEEP0000000000017"));
        // The user may try again.
        server->set_reply(UPDATE, CannedReply::json(dq("{'status': 'success'}").toStdString()));
        QTest::mouseClick(form.btn_save, Qt::LeftButton);
        QCOMPARE(saved.count(), 1);
    }

    void cancel_sends_nothing() {
        messages::Recorder rec;
        FreeCustomerEditForm form(Json{{"id", 3}}, nullptr, api.get());
        form.show();
        QSignalSpy saved(&form, &FreeCustomerEditForm::data_saved);
        QTest::mouseClick(form.btn_cancel, Qt::LeftButton);
        QCOMPARE(form.result(), int(QDialog::Rejected));
        QVERIFY(!form.isVisible());
        QCOMPARE(server->request_count(), size_t(0));
        QCOMPARE(saved.count(), 0);
        QCOMPARE(rec.count(), 0);
    }

    void combo_rule_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<int>("index");
        QTest::newRow("exact") << "\"b\""
                               << "c" << 1;
        QTest::newRow("number text") << "50"
                                     << "" << 3;
        QTest::newRow("unknown takes the default") << "\"x\""
                                                   << "c" << 2;
        QTest::newRow("empty takes the default") << "\"\""
                                                 << "c" << 2;
        QTest::newRow("unknown without default stays") << "\"x\""
                                                       << "" << 0;
        QTest::newRow("unknown with unknown default stays") << "\"x\""
                                                            << "y" << 0;
        QTest::newRow("case-sensitive") << "\"B\""
                                        << "" << 0;
    }
    void combo_rule() {
        QFETCH(QString, value);
        QFETCH(QString, fallback);
        QFETCH(int, index);
        QComboBox combo;
        combo.addItems({"a", "b", "c", "50"});
        FreeCustomerEditForm::_set_combo_value(&combo, J(value), fallback);
        QCOMPARE(combo.currentIndex(), index);
    }
};

QTEST_MAIN(TestFreeCustomerEditForm)
#include "test_free_customer_edit_form.moc"
