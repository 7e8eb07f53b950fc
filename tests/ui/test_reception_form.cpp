// The reception form driven as the clerk drives it (typing, clicking, drawing) against a real
// HTTP server on 127.0.0.1; what the user was told is read from the message recorder.

#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpontaneKeyEvent>
#include <QTabWidget>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>

#include "core/text.h"
#include "services/api_client.h"
#include "services/reception_record.h"
#include "support/fake_server.h"
#include "support/typing.h"
#include "database/db.h"
#include "ui/reception/reception_form.h"
#include "ui/shell/main_window.h"
#include "ui/shell/messages.h"
#include "ui/widgets/car_defect_canvas.h"
#include "ui/widgets/digit_validator.h"

using testing_support::CannedReply;
using testing_support::FakeServer;

namespace {

const char* const kSavePath = "/api/save_reception.php";
const char* const kUpdatePath = "/api/update_reception.php";

// Fixtures are written with ' for " to keep them readable inside C++ literals.
std::string js(const char* text) {
    std::string s(text);
    for (char& c : s)
        if (c == '\'') c = '"';
    return s;
}
Json jv(const char* text) { return Json::parse(js(text)); }

QStringList keys_of(const Json& obj) {
    QStringList out;
    for (auto it = obj.begin(); it != obj.end(); ++it) out << QString::fromStdString(it.key());
    return out;
}

// True when the whole widget lies inside the scroll area's visible part.
bool inside_viewport(QScrollArea* scroll, QWidget* w) {
    const QRect r(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
    return scroll->viewport()->rect().contains(r);
}

QString shown_text(const messages::Recorder& rec) { return rec.count() ? rec.last().text : QString(); }

// Every form key, the car's client key, then the identity entries the save adds.
QStringList wire_keys_of_a_save() {
    QStringList keys;
    for (const char* k : reception::all_form_keys()) keys << k;
    keys << reception::CUSTOMER_SIGNATURE_KEY << "client_key"
         << "user_id"
         << "brand_code";
    return keys;
}

// A stored reception as the backend hands one back: numbers partly as text.
Json stored_record() {
    return jv(
        R"json({'id': 42, 'heram_number': '8812', 'vin': 'NAS411100G1234567', 'customer_name': 'رضا احمدی',
        'mobile': '09121234567', 'fuel_level': '50', 'wheel_condition': 75, 'service_type': 'اولیه',
        'car_type': 'کمپین', 'delivery_date': '1403/05/20', 'delivery_time': '14', 'estimated_price': 2500000,
        'appointment_type': 'تلفنی', 'repair_type': 'تعمیرات موتور', 'gender': 'مرد', 'education': 'لیسانس',
        'age_range': '۳۰ تا ۴۰', 'description': 'صدای موتور', 'car_kilometer': 15300,
        'car_defects': '[{\u0022color\u0022: 1}]', 'belt': '1', 'airbag': 0, 'abs': 1, 'gearbox': '0'})json");
}

}  // namespace

class TestReceptionForm : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServer> server;
    // The form may keep a car in the local store's send queue: a store of the test's own.
    QTemporaryDir store_dir;

    // Types as a keyboard does, Persian letters included (keyClicks knows only ASCII keys).
    void type_into(QWidget* w, const QString& text) {
        for (QChar ch : text) {
            if (ch == QLatin1Char('\n')) {
                QTest::keyClick(w, Qt::Key_Return);
            } else if (ch.unicode() < 0x80) {
                QTest::keyClick(w, ch.toLatin1());
            } else {
                QTest::sendKeyEvent(QTest::Press, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
                QTest::sendKeyEvent(QTest::Release, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
            }
        }
    }

    Json last_body(const char* path) {
        auto reqs = server->requests_to(path);
        if (reqs.empty()) return Json();
        return Json::parse(reqs.back().body);
    }

    void fill_minimal(ReceptionForm& form) {
        type_into(form.vin, "NAS411100G1234567");
        type_into(form.customer_name, "رضا احمدی");
    }

    // Everything a clerk can set on the form, each control away from its starting value.
    void fill_everything(ReceptionForm& form) {
        type_into(form.heram_number, "55");
        fill_minimal(form);
        type_into(form.mobile, "09121112233");
        type_into(form.delivery_date, "14030101");
        type_into(form.delivery_time, "10");
        type_into(form.estimated_price, "1000");
        type_into(form.description, "شیشه ترک دارد");
        for (QComboBox* c : form.findChildren<QComboBox*>()) c->setCurrentIndex(c->count() - 1);
        QTest::mouseClick(form.radio_service_avvalie, Qt::LeftButton);
        QTest::mouseClick(form.radio_car_tasadofi, Qt::LeftButton);
        for (auto& [key, box] : form.light_checkboxes) box->click();
        form.defects.color_buttons[2]->click();
        QTest::mouseClick(form.defect_canvas, Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
        QTest::mouseClick(form.defect_canvas, Qt::LeftButton, Qt::NoModifier, QPoint(90, 80));
    }

    // Every control of the form as text, in the form's own order: line edits, text boxes,
    // combo entries, checks, and the canvas with its pen.
    static QStringList form_state(ReceptionForm& form) {
        QStringList out;
        for (QLineEdit* e : form.findChildren<QLineEdit*>())
            if (!qobject_cast<QComboBox*>(e->parentWidget())) out << "line:" + e->text();
        for (QPlainTextEdit* t : form.findChildren<QPlainTextEdit*>()) out << "text:" + t->toPlainText();
        for (QComboBox* c : form.findChildren<QComboBox*>())
            out << QStringLiteral("combo:%1:%2").arg(c->currentIndex()).arg(c->currentText());
        for (QAbstractButton* b : form.findChildren<QAbstractButton*>())
            if (b->isCheckable()) out << QStringLiteral("check:%1:%2").arg(b->text()).arg(b->isChecked());
        out << "strokes:" + QString::fromStdString(form.defect_canvas->get_defects_data().dump());
        out << "pen:" + form.defect_canvas->pen_color() + QString::number(form.defect_canvas->pen_width());
        return out;
    }

private slots:
    void initTestCase() {
        server = std::make_unique<FakeServer>();
        qputenv("VELMARAN_API_URL", server->base_url("/api").toUtf8());
        api::set_current_user(7, "operator", "mvm", "reza");
        db::set_db_path_for_tests(store_dir.filePath(QStringLiteral("app.db")));
    }

    void init() {
        server->clear_requests();
        server->set_reply(
            kSavePath, CannedReply::json(js("{'status': 'success', 'message': 'ok', 'heram_number': 4521}")));
        server->set_reply(
            kUpdatePath,
            CannedReply::json(js("{'status': 'success', 'message': 'ویرایش با موفقیت انجام شد'}")));
    }

    void cleanupTestCase() { server.reset(); }

    // ---- building ---------------------------------------------------------------------------

    void new_form_layout_and_controls() {
        ReceptionForm form;
        QVERIFY(!form.edit_mode);
        QVERIFY(form.reception_data.is_object() && form.reception_data.empty());
        QCOMPARE(form.layoutDirection(), Qt::RightToLeft);
        QCOMPARE(form.styleSheet(), form_style_sheet());
        // The combo arrow's picture is found where the sheet points.
        QRegularExpression url(QStringLiteral("image: url\\(\"([^\"]+)\"\\)"));
        const auto m = url.match(form.styleSheet());
        QVERIFY(m.hasMatch());
        QVERIFY(!QImage(m.captured(1)).isNull());

        auto* outer = qobject_cast<QVBoxLayout*>(form.layout());
        QVERIFY(outer);
        QCOMPARE(outer->contentsMargins(), QMargins(0, 0, 0, 0));
        QCOMPARE(outer->spacing(), 0);
        auto* scroll = qobject_cast<QScrollArea*>(outer->itemAt(0)->widget());
        QVERIFY(scroll);
        QVERIFY(scroll->widgetResizable());
        QCOMPARE(scroll->frameShape(), QFrame::NoFrame);
        QCOMPARE(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QWidget* container = scroll->widget();
        QCOMPARE(container->objectName(), QStringLiteral("form_container"));
        auto* main = qobject_cast<QVBoxLayout*>(container->layout());
        QCOMPARE(main->spacing(), 8);
        QCOMPARE(main->contentsMargins(), QMargins(14, 8, 14, 8));

        // Groups from top to bottom, then the button row.
        QStringList titles;
        for (int i = 0; i < main->count(); ++i)
            if (auto* g = qobject_cast<QGroupBox*>(main->itemAt(i)->widget())) titles << g->title();
        QCOMPARE(titles,
                 QStringList(
                     {"📋 اطلاعات پرونده و مشخصات پذیرش",
                      "⚠️ بررسی وضعیت چراغ‌های پشت آمپر (روشن / اخطار)",
                      "🚗 علامت‌گذاری عیوب بدنه خودرو (خط، ضربه و رنگ‌شدگی)", "✍️ امضای مشتری"}));
        QCOMPARE(form.defects.group, qobject_cast<QGroupBox*>(main->itemAt(2)->widget()));
        QCOMPARE(form.defect_canvas->load_variant(), CarDefectCanvas::LoadVariant::ReceptionForm);

        QCOMPARE(form.heram_number->placeholderText(), QStringLiteral("شماره هرم"));
        QCOMPARE(form.vin->placeholderText(), QStringLiteral("شناسه شاسی (VIN)"));
        QCOMPARE(form.customer_name->placeholderText(), QStringLiteral("نام و نام خانوادگی مشتری"));
        QCOMPARE(form.mobile->placeholderText(), QStringLiteral("مثلاً 09123456789"));
        QCOMPARE(form.delivery_date->inputMask(), QStringLiteral("0000/00/00"));
        QCOMPARE(form.delivery_date->placeholderText(), QStringLiteral("1403/01/01"));
        // The hour takes minutes too ("14:30"), so it has no mask but a clock validator.
        QCOMPARE(form.delivery_time->inputMask(), QString());
        auto* clock = qobject_cast<const DigitValidator*>(form.delivery_time->validator());
        QVERIFY(clock);
        QCOMPARE(clock->form(), DigitValidator::Form::Clock);
        QCOMPARE(form.delivery_time->placeholderText(), QStringLiteral("ساعت"));
        QCOMPARE(form.estimated_price->placeholderText(), QStringLiteral("مبلغ به ریال"));
        QCOMPARE(form.description->placeholderText(),
                 QStringLiteral("توضیحات تکمیلی، ایرادات اعلامی مشتری یا ملاحظات خاص..."));
        QCOMPARE(form.description->height(), 45);

        auto entries = [](QComboBox* c) {
            QStringList out;
            for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
            return out;
        };
        QCOMPARE(entries(form.fuel), QStringList({"25", "50", "75", "100"}));
        QCOMPARE(entries(form.wheels), QStringList({"25", "50", "75", "100"}));
        QCOMPARE(entries(form.gender), QStringList({"", "زن", "مرد"}));
        QCOMPARE(entries(form.repair_type),
                 QStringList({"تعمیرات معمولی", "تعمیرات موتور", "تعمیرات گیربکس"}));
        QCOMPARE(entries(form.appointment_type),
                 QStringList({"", "اینترنتی", "تلفنی", "بدون وقت", "امداد حمل", "SMS", "توصیه شده (VIP)"}));
        QCOMPARE(entries(form.education),
                 QStringList({"", "ابتدایی", "سیکل", "دیپلم", "فوق دیپلم", "لیسانس", "فوق لیسانس", "دکتری"}));
        QCOMPARE(entries(form.age_range),
                 QStringList({"", "زیر ۲۰", "۲۰ تا ۳۰", "۳۰ تا ۴۰", "۴۰ تا ۵۰", "بالای ۵۰"}));
        QCOMPARE(form.fuel->currentText(), QStringLiteral("25"));
        QCOMPARE(form.wheels->currentText(), QStringLiteral("25"));
        QCOMPARE(form.repair_type->currentText(), QStringLiteral("تعمیرات معمولی"));

        QVERIFY(form.service_group->exclusive());
        QVERIFY(form.car_type_group->exclusive());
        QCOMPARE(form.service_group->buttons().size(), 2);
        QCOMPARE(form.car_type_group->buttons().size(), 4);
        QVERIFY(form.radio_service_adi->isChecked());
        QVERIFY(form.radio_car_adi->isChecked());
        QCOMPARE(form.radio_service_avvalie->text(), QStringLiteral("اولیه"));
        QCOMPARE(form.radio_car_campaign->text(), QStringLiteral("کمپین"));
        QCOMPARE(form.radio_car_tasadofi->text(), QStringLiteral("تصادفی"));
        QCOMPARE(form.radio_car_emdad->text(), QStringLiteral("امداد"));

        // Twelve lights, six to a row, in the record's order.
        QCOMPARE(form.light_checkboxes.size(), size_t(12));
        auto* grid = qobject_cast<QGridLayout*>(form.light_checkboxes[0].second->parentWidget()->layout());
        QVERIFY(grid);
        QCOMPARE(grid->contentsMargins(), QMargins(10, 10, 10, 8));
        QCOMPARE(grid->horizontalSpacing(), 8);
        QCOMPARE(grid->verticalSpacing(), 6);
        for (int i = 0; i < 12; ++i) {
            const auto& [key, box] = form.light_checkboxes[i];
            QCOMPARE(QString::fromStdString(key), QString::fromUtf8(reception::WARNING_LIGHTS[i].key));
            QCOMPARE(box->text(), QString::fromUtf8(reception::WARNING_LIGHTS[i].label));
            QCOMPARE(box->cursor().shape(), Qt::PointingHandCursor);
            int row, col, rs, cs;
            grid->getItemPosition(grid->indexOf(box), &row, &col, &rs, &cs);
            QCOMPARE(row, i / 6);
            QCOMPARE(col, i % 6);
        }

        QCOMPARE(form.btn_save->text(), QStringLiteral("✓ ثبت و ذخیره پذیرش Velmaran"));
        QCOMPARE(form.btn_cancel->text(), QStringLiteral("🔄 پاک کردن فرم"));
        QCOMPARE(form.btn_save->minimumWidth(), 210);
        QCOMPARE(form.btn_save->height(), 38);
        QCOMPARE(form.btn_cancel->minimumWidth(), 130);
        QCOMPARE(form.btn_cancel->height(), 38);
        QCOMPARE(form.btn_save->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(form.btn_cancel->cursor().shape(), Qt::PointingHandCursor);
    }

    // The file-data group: two columns of labelled rows (the first on the right), then the
    // description across the width; every row in its place with its label.
    void file_group_rows_validators_and_spacing() {
        ReceptionForm form;
        auto* group = qobject_cast<QGroupBox*>(form.heram_number->parentWidget());
        QVERIFY(group);
        auto* v = qobject_cast<QVBoxLayout*>(group->layout());
        QVERIFY(v);
        QCOMPARE(v->contentsMargins(), QMargins(10, 10, 10, 8));
        QCOMPARE(v->spacing(), 8);
        QCOMPARE(v->count(), 2);
        auto* columns = qobject_cast<QHBoxLayout*>(v->itemAt(0)->layout());
        QVERIFY(columns);
        QCOMPARE(columns->spacing(), 20);
        QCOMPARE(columns->count(), 2);

        // (label, field) of every row; a radio row stands as its first button.
        auto rows = [](QFormLayout* f) {
            QList<QPair<QString, QObject*>> out;
            for (int r = 0; r < f->rowCount(); ++r) {
                auto* label = qobject_cast<QLabel*>(f->itemAt(r, QFormLayout::LabelRole)->widget());
                QLayoutItem* field = f->itemAt(r, QFormLayout::FieldRole);
                QObject* shown = field->widget();
                if (!shown && field->layout()) shown = field->layout()->itemAt(0)->widget();
                out.append({label ? label->text() : QString(), shown});
            }
            return out;
        };
        auto* right = qobject_cast<QFormLayout*>(columns->itemAt(0)->layout());
        auto* left = qobject_cast<QFormLayout*>(columns->itemAt(1)->layout());
        QVERIFY(right && left);
        for (QFormLayout* f : {right, left}) {
            QCOMPARE(f->labelAlignment(), Qt::AlignRight);
            QCOMPARE(f->verticalSpacing(), 6);
        }
        const QList<QPair<QString, QObject*>> want_right = {
            {"شماره هرم:", form.heram_number},       {"شناسه شاسی (VIN):", form.vin},
            {"نام مشتری:", form.customer_name},      {"سوخت (%):", form.fuel},
            {"نوع سرویس:", form.radio_service_adi},  {"تاریخ تحویل:", form.delivery_date},
            {"مبلغ برآوردی:", form.estimated_price}, {"جنسیت:", form.gender},
            {"بازه سنی:", form.age_range},
        };
        const QList<QPair<QString, QObject*>> want_left = {
            {"شماره موبایل:", form.mobile},          {"سلامت چرخ (%):", form.wheels},
            {"دسته‌بندی خودرو:", form.radio_car_adi}, {"ساعت تحویل:", form.delivery_time},
            {"نوع تعمیرات:", form.repair_type},      {"نوع نوبت:", form.appointment_type},
            {"سطح تحصیلات:", form.education},        {"کیلومتر فعلی:", form.car_kilometer},
        };
        QCOMPARE(rows(right), want_right);
        QCOMPARE(rows(left), want_left);

        // The radio rows: no margins, their spacing, the buttons in order, then a stretch.
        struct RadioRow {
            QFormLayout* column;
            int row;
            int spacing;
            QList<QRadioButton*> buttons;
        };
        for (const RadioRow& rr :
             {RadioRow{right, 4, 12, {form.radio_service_adi, form.radio_service_avvalie}},
              RadioRow{left,
                       2,
                       10,
                       {form.radio_car_adi, form.radio_car_campaign, form.radio_car_tasadofi,
                        form.radio_car_emdad}}}) {
            auto* row =
                qobject_cast<QHBoxLayout*>(rr.column->itemAt(rr.row, QFormLayout::FieldRole)->layout());
            QVERIFY(row);
            QCOMPARE(row->contentsMargins(), QMargins(0, 0, 0, 0));
            QCOMPARE(row->spacing(), rr.spacing);
            QCOMPARE(row->count(), int(rr.buttons.size()) + 1);
            for (int i = 0; i < rr.buttons.size(); ++i) QCOMPARE(row->itemAt(i)->widget(), rr.buttons[i]);
            QVERIFY(row->itemAt(row->count() - 1)->spacerItem());
        }

        auto* description_row = qobject_cast<QFormLayout*>(v->itemAt(1)->layout());
        QVERIFY(description_row);
        QCOMPARE(description_row->contentsMargins().top(), 4);
        QCOMPARE(description_row->labelAlignment(), Qt::AlignRight);
        QCOMPARE(rows(description_row),
                 (QList<QPair<QString, QObject*>>{{"توضیحات و ایرادات:", form.description},
                                                  {"", form.lbl_description_count}}));

        // Validators: whole numbers of at most nine digits (up to 999999999), and at most 11
        // digits for the mobile; digits of the three scripts alike.
        for (QLineEdit* e : {form.heram_number, form.estimated_price}) {
            auto* dv = qobject_cast<const DigitValidator*>(e->validator());
            QVERIFY(dv);
            QCOMPARE(dv->max_digits(), 9);
            QCOMPARE(dv->form(), DigitValidator::Form::WholeNumber);
        }
        auto* mv = qobject_cast<const DigitValidator*>(form.mobile->validator());
        QVERIFY(mv);
        QCOMPARE(mv->max_digits(), 11);
        QCOMPARE(mv->form(), DigitValidator::Form::Digits);
        for (QLineEdit* e : {form.vin, form.customer_name, form.delivery_date}) QVERIFY(!e->validator());
    }

    // The foot row: a stretch, then save, then cancel, with the green and grey looks.
    void action_row_order_and_looks() {
        ReceptionForm form;
        auto* main = qobject_cast<QVBoxLayout*>(form.btn_save->parentWidget()->layout());
        QVERIFY(main);
        auto* row = qobject_cast<QHBoxLayout*>(main->itemAt(main->count() - 1)->layout());
        QVERIFY(row);
        QCOMPARE(row->contentsMargins(), QMargins(0, 4, 0, 4));
        QCOMPARE(row->spacing(), 10);
        // The print button stands at the row's other end, hidden until there is a sheet to print.
        QCOMPARE(row->count(), 4);
        QCOMPARE(row->itemAt(0)->widget(), form.btn_print);
        QVERIFY(form.btn_print->isHidden());
        QVERIFY(row->itemAt(1)->spacerItem());
        QCOMPARE(row->itemAt(2)->widget(), form.btn_save);
        QCOMPARE(row->itemAt(3)->widget(), form.btn_cancel);
        QCOMPARE(form.btn_save->minimumHeight(), 38);
        QCOMPARE(form.btn_save->maximumHeight(), 38);
        QCOMPARE(form.btn_cancel->minimumHeight(), 38);
        QCOMPARE(form.btn_cancel->maximumHeight(), 38);
        const QString save = form.btn_save->styleSheet().simplified();
        for (const char* piece :
             {"stop:0 #059669, stop:1 #10b981", "color: #ffffff;", "font-weight: bold;", "font-size: 12.5px;",
              "border: none;", "border-radius: 7px;", "padding: 6px 16px;", "stop:0 #10b981, stop:1 #34d399",
              "QPushButton:pressed { background: #047857; }"})
            QVERIFY2(save.contains(QLatin1String(piece)), piece);
        const QString cancel = form.btn_cancel->styleSheet().simplified();
        for (const char* piece :
             {"background-color: #334155;", "color: #e2e8f0;", "font-size: 12px;", "font-weight: 600;",
              "border: 1px solid #475569;", "border-radius: 7px;", "padding: 6px 14px;",
              "QPushButton:hover { background-color: #475569; color: #ffffff; }",
              "QPushButton:pressed { background-color: #1e293b; }"})
            QVERIFY2(cancel.contains(QLatin1String(piece)), piece);
    }

    void edit_mode_button_texts_even_for_an_empty_record() {
        ReceptionForm form(Json::object());
        QVERIFY(form.edit_mode);
        QCOMPARE(form.btn_save->text(), QStringLiteral("💾 ویرایش پذیرش"));
        QCOMPARE(form.btn_cancel->text(), QStringLiteral("❌ انصراف"));
    }

    void main_window_holds_the_new_form_as_its_first_tab() {
        MainWindow window(7);
        QTabWidget* tabs = window.tab_widget();
        QVERIFY(tabs->count() >= 1);
        auto* form = qobject_cast<ReceptionForm*>(tabs->widget(0));
        QVERIFY(form);
        QVERIFY(!form->edit_mode);
        QCOMPARE(tabs->tabText(0), QStringLiteral("📝 ثبت پذیرش جدید"));
        // The form loads nothing: the window's only request is the reception list's first page.
        for (const auto& r : server->requests()) QCOMPARE(r.path, std::string("/api/get_receptions.php"));
    }

    // ---- new-mode save ------------------------------------------------------------------------

    void fresh_form_with_vin_and_name_saves_the_minimal_record() {
        messages::Recorder rec;
        ReceptionForm form;
        QSignalSpy saved(&form, &ReceptionForm::data_saved);
        fill_minimal(form);
        const QString key = form.client_key;
        QCOMPARE(key.size(), 32);
        QTest::mouseClick(form.btn_save, Qt::LeftButton);

        QCOMPARE(server->requests_to(kSavePath).size(), size_t(1));
        const auto req = server->requests_to(kSavePath).front();
        QCOMPARE(req.method, std::string("POST"));
        const Json body = Json::parse(req.body);
        QCOMPARE(keys_of(body), wire_keys_of_a_save());
        const Json expected =
            jv(R"json({'heram_number': null, 'vin': 'NAS411100G1234567', 'customer_name': 'رضا احمدی',
            'mobile': null, 'fuel_level': 25, 'wheel_condition': 25, 'service_type': 'عادی', 'car_type': 'عادی',
            'delivery_date': null, 'delivery_time': null, 'estimated_price': null, 'appointment_type': null,
            'repair_type': 'تعمیرات معمولی', 'gender': null, 'education': null, 'age_range': null, 'description': null,
            'car_kilometer': null, 'car_defects': '[]',
            'belt': 0, 'airbag': 0, 'service': 0, 'handbrake': 0, 'abs': 0, 'tpms': 0,
            'brake_pad': 0, 'battery': 0, 'engine_oil': 0, 'check_engine': 0, 'temperature': 0, 'gearbox': 0,
            'customer_signature': '[]', 'client_key': 'KEY', 'user_id': 7, 'brand_code': 'mvm'})json");
        Json with_key = expected;
        with_key["client_key"] = key.toStdString();
        QCOMPARE(QString::fromStdString(body.dump()), QString::fromStdString(with_key.dump()));
        // The next car is another car.
        QVERIFY(form.client_key != key);
        // Inside the client the drawing is the list; the text "[]" appears only on the wire.
        QVERIFY(form._build_reception_data_dict()["car_defects"].is_array());

        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().kind, messages::Kind::Information);
        QCOMPARE(rec.last().title, QStringLiteral("موفق"));
        QCOMPARE(rec.last().text, QStringLiteral("پذیرش ثبت شد.\nشماره هرم: 4521"));
        QCOMPARE(saved.count(), 1);
        QCOMPARE(form.vin->text(), QString());
        QCOMPARE(form.customer_name->text(), QString());
    }

    void typed_values_are_trimmed_and_converted() {
        messages::Recorder rec;
        ReceptionForm form;
        type_into(form.heram_number, "000123");
        type_into(form.vin, "  VIN-77  ");
        rec.set_next_answer(QMessageBox::Yes);  // saved although it is no chassis number
        type_into(form.customer_name, "  سارا  ");
        type_into(form.mobile, "09351112233");
        type_into(form.estimated_price, "4500000");
        type_into(form.delivery_date, "14030521");
        type_into(form.delivery_time, "9");
        type_into(form.description, "  خط روی در\nضربه سپر  ");
        form.fuel->setFocus();
        QTest::keyClick(form.fuel, Qt::Key_Down);
        QTest::keyClick(form.fuel, Qt::Key_Down);
        QTest::mouseClick(form.radio_service_avvalie, Qt::LeftButton);
        QTest::mouseClick(form.radio_car_emdad, Qt::LeftButton);
        form.gender->setCurrentIndex(2);
        form.appointment_type->setCurrentIndex(6);
        form.light_checkboxes[1].second->click();
        form.light_checkboxes[11].second->click();
        QTest::mouseClick(form.defect_canvas, Qt::LeftButton, Qt::NoModifier, QPoint(49, 33));

        const Json d = form._build_reception_data_dict();
        QStringList keys;
        for (const char* k : reception::all_form_keys()) keys << k;
        keys << reception::CUSTOMER_SIGNATURE_KEY;
        QCOMPARE(keys_of(d), keys);
        QCOMPARE(d["heram_number"], Json(123));
        QCOMPARE(d["vin"], Json("VIN-77"));
        QCOMPARE(d["customer_name"], Json("سارا"));
        QCOMPARE(d["mobile"], Json("09351112233"));
        QCOMPARE(d["fuel_level"], Json(75));
        QCOMPARE(d["estimated_price"], Json(4500000));
        QCOMPARE(d["delivery_date"], Json("1403/05/21"));
        QCOMPARE(d["delivery_time"], Json("9"));
        QCOMPARE(d["description"], Json("خط روی در\nضربه سپر"));
        QCOMPARE(d["service_type"], Json("اولیه"));
        QCOMPARE(d["car_type"], Json("امداد"));
        QCOMPARE(d["gender"], Json("مرد"));
        QCOMPARE(d["appointment_type"], Json("توصیه شده (VIP)"));
        QCOMPARE(d["airbag"], Json(1));
        QCOMPARE(d["gearbox"], Json(1));
        QCOMPARE(d["belt"], Json(0));
        QCOMPARE(d["car_defects"].size(), size_t(1));

        const Json& strokes = form.defect_canvas->get_defects_data();
        QCOMPARE(strokes[0]["color"], Json("#ef4444"));
        QCOMPARE(strokes[0]["width"], Json(3));
        const std::string drawing_text = core::json_write(strokes);

        QTest::mouseClick(form.btn_save, Qt::LeftButton);
        const Json body = last_body(kSavePath);
        // The drawing travels as the text of the list, written by the product's writer.
        QCOMPARE(body["car_defects"], Json(drawing_text));
    }

    void dates_and_hours_data() {
        QTest::addColumn<QString>("typed_date");
        QTest::addColumn<QString>("typed_hour");
        QTest::addColumn<QString>("date");  // "null" for JSON null
        QTest::addColumn<QString>("hour");
        QTest::newRow("untouched") << ""
                                   << ""
                                   << "null"
                                   << "null";
        QTest::newRow("full date, two-digit hour") << "14030101"
                                                   << "18"
                                                   << "1403/01/01"
                                                   << "18";
        QTest::newRow("typed as far as the month") << "140301"
                                                   << "7"
                                                   << "1403/01/"
                                                   << "7";
        QTest::newRow("year only") << "1403"
                                   << ""
                                   << "1403//"
                                   << "null";
        QTest::newRow("built as typed; the save checks it") << "14039999"
                                                            << "99"
                                                            << "1403/99/99"
                                                            << "99";
        QTest::newRow("hour with minutes") << ""
                                           << "14:30"
                                           << "null"
                                           << "14:30";
        QTest::newRow("hour takes no fraction sign") << ""
                                                     << "½"
                                                     << "null"
                                                     << "null";
        QTest::newRow("hour takes no third digit") << ""
                                                   << "123"
                                                   << "null"
                                                   << "12";
        QTest::newRow("letters are refused by the mask") << "ab"
                                                         << "x"
                                                         << "null"
                                                         << "null";
    }
    void dates_and_hours() {
        QFETCH(QString, typed_date);
        QFETCH(QString, typed_hour);
        QFETCH(QString, date);
        QFETCH(QString, hour);
        ReceptionForm form;
        type_into(form.delivery_date, typed_date);
        type_into(form.delivery_time, typed_hour);
        const Json d = form._build_reception_data_dict();
        QCOMPARE(d["delivery_date"], date == "null" ? Json() : Json(date.toStdString()));
        QCOMPARE(d["delivery_time"], hour == "null" ? Json() : Json(hour.toStdString()));
    }

    // A Persian keyboard types Persian digits, some keyboards Arabic-Indic ones: every number,
    // date and hour field takes them, and the backend gets Latin digits.
    void digits_of_three_scripts_reach_the_backend_as_latin_data() { testing_support::three_digit_scripts(); }
    void digits_of_three_scripts_reach_the_backend_as_latin() {
        QFETCH(QChar, zero);
        const auto in_script = [&](const QString& latin) { return testing_support::in_script(latin, zero); };
        messages::Recorder rec;
        ReceptionForm form;
        fill_minimal(form);
        type_into(form.heram_number, in_script("8812"));
        type_into(form.mobile, in_script("09121234567"));
        type_into(form.delivery_date, in_script("14030512"));
        type_into(form.delivery_time, in_script("14"));
        type_into(form.estimated_price, in_script("4,500,000"));
        QCOMPARE(form.mobile->text(), in_script("09121234567"));  // shown as typed
        QCOMPARE(form.delivery_date->text(), in_script("1403/05/12"));
        QTest::mouseClick(form.btn_save, Qt::LeftButton);
        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().kind, messages::Kind::Information);
        const Json body = last_body(kSavePath);
        QCOMPARE(body["heram_number"], Json(8812));
        QCOMPARE(body["mobile"], Json("09121234567"));
        QCOMPARE(body["delivery_date"], Json("1403/05/12"));
        QCOMPARE(body["delivery_time"], Json("14"));
        QCOMPARE(body["estimated_price"], Json(4500000));
    }

    // The date mask lets any numeric character through, also digits the desk cannot read by
    // value. Such a date is refused, naming the field, and nothing is sent or lost.
    void unreadable_date_or_hour_is_refused_and_kept_data() {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("hour");
        QTest::addColumn<QString>("named");
        QTest::newRow("devanagari date") << "१४०३०५१२"
                                         << "" << "«تاریخ تحویل»";
        QTest::newRow("superscript in the date") << "1403²"
                                                 << ""
                                                 << "«تاریخ تحویل»";
    }
    void unreadable_date_or_hour_is_refused_and_kept() {
        QFETCH(QString, date);
        QFETCH(QString, hour);
        QFETCH(QString, named);
        messages::Recorder rec;
        ReceptionForm form;
        form.resize(1000, 360);  // small enough that the form scrolls
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        fill_minimal(form);
        type_into(form.delivery_date, date);
        type_into(form.delivery_time, hour);
        const QString shown_date = form.delivery_date->text();
        // The clerk has scrolled down to the save button, far below the field.
        auto* scroll = form.findChild<QScrollArea*>();
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QVERIFY(!inside_viewport(scroll, form.delivery_date));
        QTest::mouseClick(form.btn_save, Qt::LeftButton);
        QCOMPARE(server->request_count(), size_t(0));
        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().kind, messages::Kind::Warning);
        QVERIFY2(rec.last().text.contains(named), qPrintable(rec.last().text));
        QCOMPARE(form.delivery_date->text(), shown_date);
        QLineEdit* field = date.isEmpty() ? form.delivery_time : form.delivery_date;
        QCOMPARE(QApplication::focusWidget(), field);
        QVERIFY(inside_viewport(scroll, field));
    }

    // The date must be a day of the Persian calendar and the hour one of the clock; anything
    // else is named and refused, and nothing is sent.
    void delivery_date_and_hour_are_checked_on_save_data() {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("hour");
        QTest::addColumn<QString>("refusal");  // empty: saved
        QTest::newRow("month 13 and day 40") << "14031340"
                                             << ""
                                             << "ماه در تاریخ تحویل باید از ۱ تا ۱۲ باشد.";
        QTest::newRow("month 0") << "14030010"
                                 << ""
                                 << "ماه در تاریخ تحویل باید از ۱ تا ۱۲ باشد.";
        QTest::newRow("day 0") << "14030100"
                               << ""
                               << "روز در تاریخ تحویل برای ماه ۱ سال ۱۴۰۳ باید از ۱ تا ۳۱ باشد.";
        QTest::newRow("31 Farvardin") << "14030131"
                                      << ""
                                      << "";
        QTest::newRow("31 Shahrivar") << "14030631"
                                      << ""
                                      << "";
        QTest::newRow("31 Mehr") << "14030731"
                                 << ""
                                 << "روز در تاریخ تحویل برای ماه ۷ سال ۱۴۰۳ باید از ۱ تا ۳۰ باشد.";
        QTest::newRow("30 Bahman") << "14031130"
                                   << ""
                                   << "";
        QTest::newRow("30 Esfand of a leap year (1403)") << "14031230"
                                                         << ""
                                                         << "";
        QTest::newRow("30 Esfand of a leap year (1399)") << "13991230"
                                                         << ""
                                                         << "";
        QTest::newRow("30 Esfand of a common year (1402)")
            << "14021230"
            << ""
            << "روز در تاریخ تحویل برای ماه ۱۲ سال ۱۴۰۲ باید از ۱ تا ۲۹ باشد.";
        QTest::newRow("29 Esfand of a common year (1404)") << "14041229"
                                                           << ""
                                                           << "";
        QTest::newRow("30 Esfand of a common year (1404)")
            << "14041230"
            << ""
            << "روز در تاریخ تحویل برای ماه ۱۲ سال ۱۴۰۴ باید از ۱ تا ۲۹ باشد.";
        QTest::newRow("typed as far as the month")
            << "140301"
            << ""
            << "تاریخ تحویل کامل نیست: سال، ماه و روز را به شکل ۱۴۰۳/۰۱/۰۱ وارد کنید.";
        QTest::newRow("Persian digits") << "۱۴۰۳۱۲۳۰"
                                        << "۱۴:۳۰"
                                        << "";
        const QString hour_refusal =
            "ساعت تحویل باید از ۰ تا ۲۳ باشد، با دقیقه یا بدون آن (مثلاً ۱۴ یا ۱۴:۳۰).";
        QTest::newRow("hour 0") << ""
                                << "0"
                                << "";
        QTest::newRow("hour 23") << ""
                                 << "23"
                                 << "";
        QTest::newRow("hour 24") << ""
                                 << "24" << hour_refusal;
        QTest::newRow("hour 99") << ""
                                 << "99" << hour_refusal;
        QTest::newRow("23:59") << ""
                               << "23:59"
                               << "";
        QTest::newRow("minute 60") << ""
                                   << "14:60" << hour_refusal;
        QTest::newRow("minutes cut short") << ""
                                           << "14:3" << hour_refusal;
        QTest::newRow("colon without minutes") << ""
                                               << "14:" << hour_refusal;
    }
    void delivery_date_and_hour_are_checked_on_save() {
        QFETCH(QString, date);
        QFETCH(QString, hour);
        QFETCH(QString, refusal);
        messages::Recorder rec;
        ReceptionForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        fill_minimal(form);
        type_into(form.delivery_date, date);
        type_into(form.delivery_time, hour);
        const QString shown = form.delivery_date->text();
        QTest::mouseClick(form.btn_save, Qt::LeftButton);
        if (refusal.isEmpty()) {
            QCOMPARE(rec.last().kind, messages::Kind::Information);
            const Json body = last_body(kSavePath);
            QCOMPARE(body["delivery_date"],
                     date.isEmpty() ? Json() : Json(core::fold_digits(shown).toStdString()));
            QCOMPARE(body["delivery_time"],
                     hour.isEmpty() ? Json() : Json(core::fold_digits(hour).toStdString()));
            return;
        }
        QCOMPARE(server->request_count(), size_t(0));
        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().kind, messages::Kind::Warning);
        QCOMPARE(rec.last().text, refusal);
        QTRY_COMPARE(QApplication::focusWidget(), date.isEmpty() ? form.delivery_time : form.delivery_date);
        QCOMPARE(form.delivery_date->text(), shown);  // nothing typed is lost
    }

    // A chassis number is kept in Latin digits and capitals; one that is not 17 of them is
    // saved only when the clerk says so, No being the default.
    void vin_is_folded_and_an_odd_one_is_asked_about_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("answer");  // 0: none scripted (the default answer)
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QString>("sent");  // empty: nothing sent
        QTest::newRow("lower case") << " nas411100g1234567 " << 0 << false << "NAS411100G1234567";
        QTest::newRow("Persian digits") << "NAS۴۱۱۱۰۰G۱۲۳۴۵۶۷" << 0 << false << "NAS411100G1234567";
        QTest::newRow("Arabic-Indic digits") << "nas٤١١١٠٠g١٢٣٤٥٦٧" << 0 << false << "NAS411100G1234567";
        QTest::newRow("short, default answer") << "nas4111" << 0 << true << "";
        QTest::newRow("short, No") << "NAS4111" << int(QMessageBox::No) << true << "";
        QTest::newRow("short, Yes") << "nas4111" << int(QMessageBox::Yes) << true << "NAS4111";
        QTest::newRow("18 characters") << "NAS411100G12345678" << 0 << true << "";
        QTest::newRow("17 with a dash")
            << "NAS411100-1234567" << int(QMessageBox::Yes) << true << "NAS411100-1234567";
        QTest::newRow("17 with a Persian letter") << "NAS411100G123456ب" << 0 << true << "";
    }
    void vin_is_folded_and_an_odd_one_is_asked_about() {
        QFETCH(QString, typed);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(QString, sent);
        messages::Recorder rec;
        ReceptionForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        type_into(form.vin, typed);
        type_into(form.customer_name, "رضا");
        if (answer) rec.set_next_answer(QMessageBox::StandardButton(answer));
        QTest::mouseClick(form.btn_save, Qt::LeftButton);
        const QList<messages::Shown> shown = rec.shown();
        QCOMPARE(!shown.isEmpty() && shown.first().kind == messages::Kind::Question, asked);
        if (asked) QCOMPARE(shown.first().text, QStringLiteral("شماره شاسی ۱۷ کاراکتر نیست؛ ذخیره شود؟"));
        if (sent.isEmpty()) {
            QCOMPARE(server->request_count(), size_t(0));
            QTRY_COMPARE(QApplication::focusWidget(), form.vin);
            QCOMPARE(form.vin->text(), intake_form::folded_vin(typed));  // kept, shown folded
            return;
        }
        QCOMPARE(last_body(kSavePath)["vin"], Json(sent.toStdString()));
        QCOMPARE(rec.last().kind, messages::Kind::Information);
    }

    void mobile_takes_at_most_11_digits_and_no_letters_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("letters") << "abc"
                                 << "";
        QTest::newRow("letters between digits") << "09ab12-3 4"
                                                << "091234";
        QTest::newRow("more than 11 digits") << "0912345678901234"
                                             << "09123456789";
        QTest::newRow("11 digits") << "09123456789"
                                   << "09123456789";
    }
    void mobile_takes_at_most_11_digits_and_no_letters() {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        ReceptionForm form;
        type_into(form.mobile, typed);
        QCOMPARE(form.mobile->text(), kept);
    }

    void number_fields_refuse_what_is_no_number() {
        ReceptionForm form;
        type_into(form.heram_number, "12a-3");
        QCOMPARE(form.heram_number->text(), QStringLiteral("123"));
        type_into(form.estimated_price, "9999999999");  // one digit beyond the limit
        QCOMPARE(form.estimated_price->text(), QStringLiteral("999999999"));
    }

    // The number fields' validators read the desk's locale, so what they let through must be
    // sent as the number it reads as, not end in a system error.
    void numbers_typed_the_way_the_locale_writes_them_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("heram");
        QTest::addColumn<QString>("price");
        QTest::addColumn<qlonglong>("heram_sent");
        QTest::addColumn<qlonglong>("price_sent");
        QTest::newRow("group separators") << "C"
                                          << "1,204"
                                          << "4,500,000" << 1204LL << 4500000LL;
        QTest::newRow("leading plus") << "C"
                                      << "+12"
                                      << "+0" << 12LL << 0LL;
        QTest::newRow("Persian digits") << "fa_IR"
                                        << "۸۸۱۲"
                                        << "۴٬۵۰۰٬۰۰۰" << 8812LL << 4500000LL;
        QTest::newRow("Latin digits on a Persian desk") << "fa_IR"
                                                        << "77"
                                                        << "1000" << 77LL << 1000LL;
    }
    void numbers_typed_the_way_the_locale_writes_them() {
        QFETCH(QString, locale);
        QFETCH(QString, heram);
        QFETCH(QString, price);
        QFETCH(qlonglong, heram_sent);
        QFETCH(qlonglong, price_sent);
        const QLocale before;
        QLocale::setDefault(QLocale(locale));
        struct Restore {
            QLocale l;
            ~Restore() { QLocale::setDefault(l); }
        } restore{before};
        messages::Recorder rec;
        ReceptionForm form;
        fill_minimal(form);
        type_into(form.heram_number, heram);
        type_into(form.estimated_price, price);
        QCOMPARE(form.heram_number->text(), heram);  // the validator let it through
        QCOMPARE(form.estimated_price->text(), price);
        QTest::mouseClick(form.btn_save, Qt::LeftButton);
        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().kind, messages::Kind::Information);
        const Json body = last_body(kSavePath);
        QCOMPARE(body["heram_number"], Json(heram_sent));
        QCOMPARE(body["estimated_price"], Json(price_sent));
    }

    void validation_order_and_focus_data() {
        QTest::addColumn<QString>("vin");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mobile");
        QTest::addColumn<QString>("message");  // empty: the form is sent
        QTest::addColumn<QString>("focus");
        QTest::newRow("all empty") << ""
                                   << ""
                                   << "123"
                                   << "لطفاً VIN را وارد کنید."
                                   << "vin";
        QTest::newRow("VIN of spaces") << "   "
                                       << "رضا"
                                       << ""
                                       << "لطفاً VIN را وارد کنید."
                                       << "vin";
        QTest::newRow("name missing") << "VIN1"
                                      << "  "
                                      << "123"
                                      << "لطفاً نام مشتری را وارد کنید."
                                      << "customer_name";
        QTest::newRow("mobile of 10 digits") << "VIN1"
                                             << "رضا"
                                             << "0912345678"
                                             << "شماره موبایل باید ۱۱ رقم باشد."
                                             << "mobile";
        QTest::newRow("mobile of 1 digit") << "VIN1"
                                           << "رضا"
                                           << "0"
                                           << "شماره موبایل باید ۱۱ رقم باشد."
                                           << "mobile";
        QTest::newRow("empty mobile is fine") << "VIN1"
                                              << "رضا"
                                              << ""
                                              << ""
                                              << "";
        QTest::newRow("11 digits are fine") << "VIN1"
                                            << "رضا"
                                            << "09123456789"
                                            << ""
                                            << "";
    }
    void validation_order_and_focus() {
        QFETCH(QString, vin);
        QFETCH(QString, name);
        QFETCH(QString, mobile);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        messages::Recorder rec;
        ReceptionForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        type_into(form.vin, vin);
        type_into(form.customer_name, name);
        type_into(form.mobile, mobile);
        rec.set_next_answer(QMessageBox::Yes);  // "VIN1" is saved when the clerk says so
        form.btn_save->setFocus();
        QTest::mouseClick(form.btn_save, Qt::LeftButton);

        if (message.isEmpty()) {
            QCOMPARE(server->requests_to(kSavePath).size(), size_t(1));
            QCOMPARE(rec.last().kind, messages::Kind::Information);
            const Json body = last_body(kSavePath);
            QCOMPARE(body["mobile"], mobile.isEmpty() ? Json() : Json(mobile.toStdString()));
            return;
        }
        QCOMPARE(server->requests_to(kSavePath).size(), size_t(0));
        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().kind, messages::Kind::Warning);
        QCOMPARE(rec.last().title, QStringLiteral("خطا"));
        QCOMPARE(rec.last().text, message);
        QWidget* expected = focus == "vin"             ? static_cast<QWidget*>(form.vin)
                            : focus == "customer_name" ? static_cast<QWidget*>(form.customer_name)
                                                       : static_cast<QWidget*>(form.mobile);
        QTRY_COMPARE(QApplication::focusWidget(), expected);
        // Nothing typed is lost.
        QCOMPARE(form.vin->text(), vin);
    }

    // After a save the next car starts on a clean sheet: every control as in a form opened
    // just now, the drawing with nothing left to undo.
    void save_in_new_mode_leaves_a_fresh_form() {
        server->set_reply(kSavePath, CannedReply::json(js("{'status': 'success', 'message': 'ثبت شد'}")));
        messages::Recorder rec;
        ReceptionForm fresh;
        ReceptionForm form;
        fill_everything(form);
        QVERIFY(form_state(form) != form_state(fresh));

        QTest::mouseClick(form.btn_save, Qt::LeftButton);
        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().kind, messages::Kind::Information);
        QCOMPARE(rec.last().title, QStringLiteral("موفق"));
        QCOMPARE(rec.last().text, QStringLiteral("پذیرش ثبت شد.\nشماره هرم: ثبت نشده"));
        const Json sent = last_body(kSavePath);
        QCOMPARE(sent["heram_number"], Json(55));
        QCOMPARE(sent["abs"], Json(1));
        QCOMPARE(sent["car_defects"].get<std::string>().empty(), false);

        QCOMPARE(form_state(form), form_state(fresh));
        // Undo brings back nothing of the car before.
        QTest::mouseClick(form.defects.btn_undo, Qt::LeftButton);
        QCOMPARE(form.defect_canvas->get_defects_data(), Json::array());
        // The next car is saved with only what was typed for it.
        fill_minimal(form);
        QTest::mouseClick(form.btn_save, Qt::LeftButton);
        const Json next = last_body(kSavePath);
        QCOMPARE(next["car_defects"], Json("[]"));
        QCOMPARE(next["abs"], Json(0));
        QCOMPARE(next["description"], Json());
        QCOMPARE(next["fuel_level"], Json(25));
    }

    // The print button offers the sheet of the car just saved while the form stays blank after
    // that save; the first thing of the next car, or the clerk clearing the form, takes it away.
    void print_button_belongs_to_the_car_just_saved_data() {
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("offered");
        QTest::newRow("nothing done yet") << "" << true;
        QTest::newRow("a field typed") << "type" << false;
        QTest::newRow("a description typed") << "description" << false;
        QTest::newRow("another entry chosen") << "combo" << false;
        QTest::newRow("a radio button") << "radio" << false;
        QTest::newRow("a light ticked") << "light" << false;
        QTest::newRow("a stroke on the diagram") << "stroke" << false;
        QTest::newRow("a signature") << "signature" << false;
        QTest::newRow("the form cleared") << "clear" << false;
        QTest::newRow("the next car kept in the send queue") << "queued" << false;
        // The drawing's tools change nothing of a car.
        QTest::newRow("the pen's width") << "pen width" << true;
        QTest::newRow("an empty drawing cleared") << "clear drawing" << true;
    }
    void print_button_belongs_to_the_car_just_saved() {
        QFETCH(QString, next);
        QFETCH(bool, offered);
        messages::Recorder rec;
        ReceptionForm form;
        form.resize(1100, 900);
        QVERIFY(form.btn_print->isHidden());
        fill_minimal(form);
        QTest::mouseClick(form.btn_save, Qt::LeftButton);
        QVERIFY(!form.btn_print->isHidden());
        QCOMPARE(form.btn_print->toolTip(), QStringLiteral("چاپ برگه پذیرش هرم 4521 - رضا احمدی"));

        const QByteArray api_url = qgetenv("VELMARAN_API_URL");
        if (next == "type") {
            type_into(form.heram_number, "7");
        } else if (next == "description") {
            type_into(form.description, "x");
        } else if (next == "combo") {
            form.gender->setFocus();
            QTest::keyClick(form.gender, Qt::Key_Down);
            QCOMPARE(form.gender->currentIndex(), 1);
        } else if (next == "radio") {
            QTest::mouseClick(form.radio_car_campaign, Qt::LeftButton);
        } else if (next == "light") {
            QTest::mouseClick(form.light_checkboxes.at(2).second, Qt::LeftButton);
        } else if (next == "stroke") {
            QTest::mouseClick(form.defect_canvas, Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
        } else if (next == "signature") {
            QTest::mouseClick(form.signature_pad, Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
            QVERIFY(form.signature_pad->has_signature());
        } else if (next == "clear") {
            QTest::mouseClick(form.btn_cancel, Qt::LeftButton);
        } else if (next == "pen width") {
            form.defects.cmb_pen_width->setCurrentIndex(form.defects.cmb_pen_width->currentIndex() + 1);
        } else if (next == "clear drawing") {
            QTest::mouseClick(form.defects.btn_clear, Qt::LeftButton);
        } else if (next == "queued") {
            type_into(form.vin, "NAS411100G7654321");
            type_into(form.customer_name, "Sara");
            // The backend does not answer; the clerk keeps the car on this computer.
            {
                FakeServer gone;
                qputenv("VELMARAN_API_URL", gone.base_url("/api").toUtf8());
            }
            rec.set_next_answer(QMessageBox::Yes);
            QTest::mouseClick(form.btn_save, Qt::LeftButton);
            qputenv("VELMARAN_API_URL", api_url);
            QCOMPARE(rec.last().title, QStringLiteral("ذخیره محلی"));
            QCOMPARE(form.vin->text(), QString());
        }
        QCOMPARE(!form.btn_print->isHidden(), offered);
        QCOMPARE(form.last_saved.is_null(), !offered);
        if (!offered) {
            QVERIFY(form.btn_print->toolTip().isEmpty());
            // The next car saved is offered in its turn.
            form.vin->clear();
            form.customer_name->clear();
            type_into(form.vin, "NAS411100G1112223");
            type_into(form.customer_name, "Ali");
            server->set_reply(
                kSavePath,
                CannedReply::json(js("{'status': 'success', 'message': 'ok', 'heram_number': 4522}")));
            QTest::mouseClick(form.btn_save, Qt::LeftButton);
            QVERIFY(!form.btn_print->isHidden());
            QCOMPARE(form.btn_print->toolTip(), QStringLiteral("چاپ برگه پذیرش هرم 4522 - Ali"));
            QCOMPARE(form.last_saved["vin"], Json("NAS411100G1112223"));
        }
    }

    // The wheel over a choice box the clerk is not in scrolls the long form and leaves the
    // choice alone; inside the box (clicked or tabbed into) it changes the choice.
    void wheel_over_a_choice_box_scrolls_the_form_unless_the_box_has_the_focus() {
        ReceptionForm form;
        form.resize(1100, 500);
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        auto* scroll = form.findChild<QScrollArea*>();
        QVERIFY(scroll && scroll->verticalScrollBar()->maximum() > 0);
        QScrollBar* bar = scroll->verticalScrollBar();
        // A wheel notch down, as the window system hands it over.
        const auto wheel_down = [](QWidget* w) {
            const QPointF at = QRectF(w->rect()).center();
            QWheelEvent ev(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
            QSpontaneKeyEvent::setSpontaneous(&ev);
            QApplication::instance()->notify(w, &ev);
        };
        form.vin->setFocus();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), form.vin, 2000);
        wheel_down(form.fuel);
        QVERIFY(bar->value() > 0);
        QCOMPARE(form.fuel->currentIndex(), 0);
        QCOMPARE(QApplication::focusWidget(), form.vin);

        const int scrolled = bar->value();
        form.fuel->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), form.fuel, 2000);
        wheel_down(form.fuel);
        QCOMPARE(form.fuel->currentIndex(), 1);
        QCOMPARE(bar->value(), scrolled);
    }

    void heram_number_as_text_in_the_reply_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("shown");
        QTest::newRow("number") << "{'status': 'success', 'heram_number': 77}"
                                << "77";
        QTest::newRow("text") << "{'status': 'ok', 'heram_number': '78'}"
                              << "78";
        QTest::newRow("null") << "{'status': 'success', 'heram_number': null}"
                              << "ثبت نشده";
        QTest::newRow("empty text") << "{'status': 'success', 'heram_number': ''}"
                                    << "ثبت نشده";
    }
    void heram_number_as_text_in_the_reply() {
        QFETCH(QString, reply);
        QFETCH(QString, shown);
        server->set_reply(kSavePath, CannedReply::json(js(reply.toUtf8().constData())));
        messages::Recorder rec;
        ReceptionForm form;
        fill_minimal(form);
        QTest::mouseClick(form.btn_save, Qt::LeftButton);
        QCOMPARE(shown_text(rec), QStringLiteral("پذیرش ثبت شد.\nشماره هرم: ") + shown);
    }

    void clear_button_in_new_mode_leaves_a_fresh_form() {
        messages::Recorder rec;
        ReceptionForm fresh;
        ReceptionForm form;
        fill_everything(form);
        QTest::mouseClick(form.btn_cancel, Qt::LeftButton);
        QCOMPARE(rec.count(), 0);  // asks nothing
        QCOMPARE(server->request_count(), size_t(0));
        QCOMPARE(form_state(form), form_state(fresh));
        QTest::mouseClick(form.defects.btn_undo, Qt::LeftButton);
        QCOMPARE(form.defect_canvas->get_defects_data(), Json::array());
        // A stroke drawn now is drawn with the starting pen and is the only one.
        QTest::mouseClick(form.defect_canvas, Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
        QCOMPARE(form.defect_canvas->get_defects_data().size(), size_t(1));
        QCOMPARE(form.defect_canvas->get_defects_data()[0]["color"], Json("#ef4444"));
        QCOMPARE(form.defect_canvas->get_defects_data()[0]["width"], Json(3));
    }

    void failed_save_keeps_everything_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused with a message") << 200 << "{'status': 'error', 'message': 'VIN تکراری است'}"
                                                << "VIN تکراری است";
        QTest::newRow("refused without a message") << 200 << "{'status': 'error'}"
                                                   << "خطا در ثبت پذیرش";
        QTest::newRow("server error with an error text") << 500 << "{'error': 'DB down'}"
                                                         << "DB down";
    }
    void failed_save_keeps_everything() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, message);
        server->set_reply(kSavePath, CannedReply::json(js(body.toUtf8().constData()), status));
        messages::Recorder rec;
        ReceptionForm form;
        QSignalSpy saved(&form, &ReceptionForm::data_saved);
        type_into(form.heram_number, "31");
        fill_minimal(form);
        type_into(form.mobile, "09121112233");
        type_into(form.delivery_date, "14030101");
        QTest::mouseClick(form.btn_save, Qt::LeftButton);

        QCOMPARE(server->requests_to(kSavePath).size(), size_t(1));
        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().kind, messages::Kind::Critical);
        QCOMPARE(rec.last().title, QStringLiteral("خطا"));
        QCOMPARE(rec.last().text, message);
        QCOMPARE(saved.count(), 0);
        QCOMPARE(form.heram_number->text(), QStringLiteral("31"));
        QCOMPARE(form.vin->text(), QStringLiteral("NAS411100G1234567"));
        QCOMPARE(form.customer_name->text(), QStringLiteral("رضا احمدی"));
        QCOMPARE(form.mobile->text(), QStringLiteral("09121112233"));
        QCOMPARE(form.delivery_date->text(), QStringLiteral("1403/01/01"));
    }

    void unreachable_backend_is_a_failure_not_a_success() {
        messages::Recorder rec;
        // Offered to keep the car on this computer until the backend answers, the clerk says No.
        rec.set_next_answer(QMessageBox::No);
        ReceptionForm form;
        fill_minimal(form);
        const QByteArray saved_url = qgetenv("VELMARAN_API_URL");
        {
            // A port nobody listens on: the connection is refused at once.
            FakeServer gone;
            qputenv("VELMARAN_API_URL", gone.base_url("/api").toUtf8());
        }
        QTest::mouseClick(form.btn_save, Qt::LeftButton);
        qputenv("VELMARAN_API_URL", saved_url);
        QCOMPARE(rec.count(), 2);
        QCOMPARE(rec.shown().front().kind, messages::Kind::Question);
        QCOMPARE(rec.last().kind, messages::Kind::Critical);
        QCOMPARE(rec.last().title, QStringLiteral("خطا"));
        QVERIFY(!rec.last().text.isEmpty());
        QCOMPARE(form.vin->text(), QStringLiteral("NAS411100G1234567"));
    }

    // ---- edit mode ----------------------------------------------------------------------------

    void edit_save_updates_closes_the_dialog_and_keeps_an_unchanged_mileage() {
        messages::Recorder rec;
        QDialog dialog;
        auto* form = new ReceptionForm(stored_record(), &dialog);
        (new QVBoxLayout(&dialog))->addWidget(form);
        QSignalSpy saved(form, &ReceptionForm::data_saved);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        form->customer_name->selectAll();
        type_into(form->customer_name, "رضا محمدی");
        QTest::mouseClick(form->btn_save, Qt::LeftButton);

        QCOMPARE(server->requests_to(kSavePath).size(), size_t(0));
        QCOMPARE(server->requests_to(kUpdatePath).size(), size_t(1));
        const Json body = last_body(kUpdatePath);
        QCOMPARE(body["id"], Json(42));
        QVERIFY(body.contains("car_kilometer"));
        QCOMPARE(body["car_kilometer"], Json());
        QCOMPARE(body["customer_name"], Json("رضا محمدی"));
        QCOMPARE(body["heram_number"], Json(8812));
        QCOMPARE(body["fuel_level"], Json(50));
        QCOMPARE(body["wheel_condition"], Json(75));
        QCOMPARE(body["belt"], Json(1));
        QCOMPARE(body["abs"], Json(1));
        QCOMPARE(body["gearbox"], Json(0));
        QCOMPARE(body["car_defects"], Json("[{\"color\": 1}]"));

        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().kind, messages::Kind::Information);
        QCOMPARE(rec.last().title, QStringLiteral("موفق"));
        QCOMPARE(rec.last().text, QStringLiteral("ویرایش با موفقیت انجام شد"));
        QCOMPARE(saved.count(), 1);
        QTRY_VERIFY(!dialog.isVisible());
    }

    // The odometer: typed in any script and shown grouped; a new reception sends it, an edit
    // shows the stored value and sends it only when the clerk changed it.
    void odometer_in_new_and_edit_mode_data() {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QString>("typed");  // typed over what is shown; "-" leaves it untouched
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("sent");  // JSON
        QTest::newRow("new, Latin digits") << false << "18500"
                                           << "18,500"
                                           << "18500";
        QTest::newRow("new, Persian digits") << false << "۱۸۵۰۰"
                                             << "18,500"
                                             << "18500";
        QTest::newRow("new, Arabic-Indic digits") << false << "١٢٣٤٥٦٧"
                                                  << "1,234,567"
                                                  << "1234567";
        QTest::newRow("new, letters are not taken") << false << "12km"
                                                    << "12"
                                                    << "12";
        QTest::newRow("new, untouched") << false << "-"
                                        << ""
                                        << "null";
        QTest::newRow("edit, untouched") << true << "-"
                                         << "15,300"
                                         << "null";
        QTest::newRow("edit, retyped the same") << true << "15300"
                                                << "15,300"
                                                << "null";
        QTest::newRow("edit, changed") << true << "16000"
                                       << "16,000"
                                       << "16000";
    }
    void odometer_in_new_and_edit_mode() {
        QFETCH(bool, edit);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, sent);
        messages::Recorder rec;
        QDialog dialog;
        auto* form =
            edit ? new ReceptionForm(stored_record(), &dialog) : new ReceptionForm(std::nullopt, &dialog);
        (new QVBoxLayout(&dialog))->addWidget(form);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(intake_form::field_name(form->car_kilometer), QStringLiteral("کیلومتر فعلی"));
        if (edit) QCOMPARE(form->car_kilometer->text(), QStringLiteral("15,300"));
        if (!edit) fill_minimal(*form);
        if (typed != "-") {
            form->car_kilometer->selectAll();
            type_into(form->car_kilometer, typed);
        }
        QCOMPARE(form->car_kilometer->text(), shown);
        QTest::mouseClick(form->btn_save, Qt::LeftButton);
        QCOMPARE(rec.last().kind, messages::Kind::Information);
        const Json body = last_body(edit ? kUpdatePath : kSavePath);
        QCOMPARE(QString::fromStdString(body["car_kilometer"].dump()), sent);
    }

    // The backend keeps at most 8000 characters of a text: the form counts near the limit and
    // names the field and the limit instead of sending what would be refused.
    void description_is_held_to_the_backends_limit() {
        messages::Recorder rec;
        ReceptionForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        fill_minimal(form);
        const auto paste = [&](const QString& text) {
            QApplication::clipboard()->setText(text);
            form.description->setFocus();
            QTest::keyClick(form.description, Qt::Key_V, Qt::ControlModifier);
        };
        paste(QString(7100, QChar(0x0628)));  // Persian letters: two bytes each on the wire
        QVERIFY(!form.lbl_description_count->isVisible());
        paste(QString(200, QChar(0x0628)));
        QVERIFY(form.lbl_description_count->isVisible());
        QCOMPARE(form.lbl_description_count->text(), QStringLiteral("۷۳۰۰ از ۸۰۰۰ نویسه"));
        paste(QString(1700, QChar(0x0628)));
        QCOMPARE(form.lbl_description_count->text(), QStringLiteral("۹۰۰۰ از ۸۰۰۰ نویسه"));
        QVERIFY(form.lbl_description_count->styleSheet().contains("#f87171"));
        QTest::mouseClick(form.btn_save, Qt::LeftButton);
        QCOMPARE(server->request_count(), size_t(0));
        QCOMPARE(rec.last().kind, messages::Kind::Warning);
        QCOMPARE(rec.last().text, QStringLiteral("توضیحات حداکثر ۸۰۰۰ نویسه است"));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.description));
        QCOMPARE(form.description->toPlainText().size(), 9000);  // nothing is cut
        // Down to the limit, it is sent whole.
        QTextCursor cursor = form.description->textCursor();
        cursor.movePosition(QTextCursor::End);
        cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor, 1000);
        form.description->setTextCursor(cursor);
        QTest::keyClick(form.description, Qt::Key_Backspace);
        QCOMPARE(form.lbl_description_count->text(), QStringLiteral("۸۰۰۰ از ۸۰۰۰ نویسه"));
        QTest::mouseClick(form.btn_save, Qt::LeftButton);
        QCOMPARE(rec.last().kind, messages::Kind::Information);
        QCOMPARE(last_body(kSavePath)["description"].get<std::string>(),
                 QString(8000, QChar(0x0628)).toStdString());
    }

    // A name longer than the limit is named as the form labels it.
    void customer_name_over_the_limit_is_named() {
        messages::Recorder rec;
        ReceptionForm form;
        type_into(form.vin, "NAS411100G1234567");
        form.customer_name->setFocus();
        QApplication::clipboard()->setText(QString(8001, u'x'));
        QTest::keyClick(form.customer_name, Qt::Key_V, Qt::ControlModifier);
        QTest::mouseClick(form.btn_save, Qt::LeftButton);
        QCOMPARE(server->request_count(), size_t(0));
        QCOMPARE(rec.last().text, QStringLiteral("نام مشتری حداکثر ۸۰۰۰ نویسه است"));
    }

    void edit_save_closes_a_dialog_whose_listener_already_accepted() {
        messages::Recorder rec;
        QDialog dialog;
        auto* form = new ReceptionForm(stored_record(), &dialog);
        (new QVBoxLayout(&dialog))->addWidget(form);
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        connect(form, &ReceptionForm::data_saved, &dialog, &QDialog::accept);
        dialog.show();
        QTest::mouseClick(form->btn_save, Qt::LeftButton);
        QCOMPARE(accepted.count(), 1);
        QVERIFY(!dialog.isVisible());
        // Closing it afterwards does not turn the accepted edit into a cancelled one.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void edit_refused_without_a_reception_id_data() {
        QTest::addColumn<QString>("id");  // JSON; "absent" for no key
        QTest::newRow("absent") << "absent";
        QTest::newRow("null") << "null";
        QTest::newRow("zero") << "0";
        QTest::newRow("empty text") << "''";
        QTest::newRow("zero as a fraction") << "0.0";
        QTest::newRow("empty list") << "[]";
        QTest::newRow("empty record") << "{}";
    }
    void edit_refused_without_a_reception_id() {
        QFETCH(QString, id);
        Json record = stored_record();
        record.erase("id");
        if (id != "absent") record["id"] = jv(id.toUtf8().constData());
        messages::Recorder rec;
        QDialog dialog;
        auto* form = new ReceptionForm(record, &dialog);
        QSignalSpy saved(form, &ReceptionForm::data_saved);
        dialog.show();
        QTest::mouseClick(form->btn_save, Qt::LeftButton);
        QCOMPARE(server->request_count(), size_t(0));
        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().kind, messages::Kind::Critical);
        QCOMPARE(rec.last().title, QStringLiteral("خطا"));
        QCOMPARE(rec.last().text, QStringLiteral("شناسه پذیرش یافت نشد."));
        QCOMPARE(saved.count(), 0);
        QVERIFY(dialog.isVisible());
    }

    void edit_validation_comes_before_the_id_check() {
        Json record = stored_record();
        record.erase("id");
        record["vin"] = "  ";
        messages::Recorder rec;
        ReceptionForm form(record);
        QTest::mouseClick(form.btn_save, Qt::LeftButton);
        QCOMPARE(shown_text(rec), QStringLiteral("لطفاً VIN را وارد کنید."));
    }

    void failed_edit_keeps_the_dialog_open() {
        server->set_reply(kUpdatePath, CannedReply::json(js("{'status': 'error', 'message': 'قفل است'}")));
        messages::Recorder rec;
        QDialog dialog;
        auto* form = new ReceptionForm(stored_record(), &dialog);
        QSignalSpy saved(form, &ReceptionForm::data_saved);
        dialog.show();
        QTest::mouseClick(form->btn_save, Qt::LeftButton);
        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().kind, messages::Kind::Critical);
        QCOMPARE(rec.last().title, QStringLiteral("خطا"));
        QCOMPARE(rec.last().text, QStringLiteral("قفل است"));
        QCOMPARE(saved.count(), 0);
        QVERIFY(dialog.isVisible());
        QCOMPARE(form->customer_name->text(), QStringLiteral("رضا احمدی"));
    }

    void edit_form_that_is_its_own_window_stays_open_after_saving() {
        messages::Recorder rec;
        ReceptionForm form(stored_record());
        form.show();
        QSignalSpy saved(&form, &ReceptionForm::data_saved);
        QTest::mouseClick(form.btn_save, Qt::LeftButton);
        QCOMPARE(saved.count(), 1);
        QVERIFY(form.isVisible());
        // Nothing is cleared after an edit.
        QCOMPARE(form.vin->text(), QStringLiteral("NAS411100G1234567"));
    }

    void edit_cancel_closes_the_dialog_without_asking_or_saving() {
        messages::Recorder rec;
        QDialog dialog;
        auto* form = new ReceptionForm(stored_record(), &dialog);
        dialog.show();
        QVERIFY(dialog.isVisible());
        QTest::mouseClick(form->btn_cancel, Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(rec.count(), 0);
        QCOMPARE(server->request_count(), size_t(0));
        QCOMPARE(form->vin->text(), QStringLiteral("NAS411100G1234567"));  // nothing cleared
    }

    // A stored heram number that is no number cannot be sent as one: the clerk is told which
    // field it is, the field is shown, and nothing is sent.
    void stored_number_that_is_no_number_is_named_and_kept() {
        Json record = stored_record();
        record["heram_number"] = "12-B";
        messages::Recorder rec;
        QDialog dialog;
        auto* form = new ReceptionForm(record, &dialog);
        QSignalSpy saved(form, &ReceptionForm::data_saved);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::mouseClick(form->btn_save, Qt::LeftButton);
        QCOMPARE(server->request_count(), size_t(0));
        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().kind, messages::Kind::Warning);
        QCOMPARE(rec.last().title, QStringLiteral("خطا"));
        QVERIFY(rec.last().text.contains(QStringLiteral("«شماره هرم»")));
        QCOMPARE(saved.count(), 0);
        QVERIFY(dialog.isVisible());
        QCOMPARE(form->heram_number->text(), QStringLiteral("12-B"));
        QCOMPARE(QApplication::focusWidget(), form->heram_number);
    }

    // ---- load_data ----------------------------------------------------------------------------

    void load_fills_every_control() {
        ReceptionForm form(stored_record());
        QCOMPARE(form.heram_number->text(), QStringLiteral("8812"));
        QCOMPARE(form.vin->text(), QStringLiteral("NAS411100G1234567"));
        QCOMPARE(form.customer_name->text(), QStringLiteral("رضا احمدی"));
        QCOMPARE(form.mobile->text(), QStringLiteral("09121234567"));
        QCOMPARE(form.delivery_date->text(), QStringLiteral("1403/05/20"));
        QCOMPARE(form.delivery_time->text(), QStringLiteral("14"));
        QCOMPARE(form.estimated_price->text(), QStringLiteral("2500000"));
        QCOMPARE(form.description->toPlainText(), QStringLiteral("صدای موتور"));
        QCOMPARE(form.fuel->currentText(), QStringLiteral("50"));
        QCOMPARE(form.wheels->currentText(), QStringLiteral("75"));
        QCOMPARE(form.repair_type->currentText(), QStringLiteral("تعمیرات موتور"));
        QCOMPARE(form.appointment_type->currentText(), QStringLiteral("تلفنی"));
        QCOMPARE(form.gender->currentText(), QStringLiteral("مرد"));
        QCOMPARE(form.education->currentText(), QStringLiteral("لیسانس"));
        QCOMPARE(form.age_range->currentText(), QStringLiteral("۳۰ تا ۴۰"));
        QVERIFY(form.radio_service_avvalie->isChecked());
        QVERIFY(form.radio_car_campaign->isChecked());
        QCOMPARE(form.defect_canvas->get_defects_data(), jv("[{'color': 1}]"));
    }

    void load_combo_rule_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");  // JSON; "absent" for no key
        QTest::addColumn<QString>("selected");
        QTest::newRow("fuel 75 as text") << "fuel_level"
                                         << "'75'"
                                         << "75";
        QTest::newRow("fuel 75 as number") << "fuel_level"
                                           << "75"
                                           << "75";
        QTest::newRow("fuel 60 has no entry") << "fuel_level"
                                              << "60"
                                              << "25";
        QTest::newRow("fuel 100.0 is no entry text") << "fuel_level"
                                                     << "100.0"
                                                     << "25";
        QTest::newRow("fuel null") << "fuel_level"
                                   << "null"
                                   << "25";
        QTest::newRow("fuel absent") << "fuel_level"
                                     << "absent"
                                     << "25";
        QTest::newRow("wheels 100 as text") << "wheel_condition"
                                            << "'100'"
                                            << "100";
        QTest::newRow("wheels unknown") << "wheel_condition"
                                        << "'x'"
                                        << "25";
        QTest::newRow("repair unknown") << "repair_type"
                                        << "'تعمیرات بدنه'"
                                        << "تعمیرات معمولی";
        QTest::newRow("repair gearbox") << "repair_type"
                                        << "'تعمیرات گیربکس'"
                                        << "تعمیرات گیربکس";
        QTest::newRow("gender unknown keeps empty") << "gender"
                                                    << "'نامشخص'"
                                                    << "";
        QTest::newRow("gender woman") << "gender"
                                      << "'زن'"
                                      << "زن";
        QTest::newRow("education null") << "education"
                                        << "null"
                                        << "";
        QTest::newRow("age range") << "age_range"
                                   << "'بالای ۵۰'"
                                   << "بالای ۵۰";
        QTest::newRow("appointment SMS") << "appointment_type"
                                         << "'SMS'"
                                         << "SMS";
        QTest::newRow("appointment with blanks is no entry") << "appointment_type"
                                                             << "' SMS'"
                                                             << "";
    }
    void load_combo_rule() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, selected);
        Json record = Json::object();
        record["id"] = 1;
        if (value != "absent") record[key.toStdString()] = jv(value.toUtf8().constData());
        ReceptionForm form(record);
        QComboBox* combo = key == "fuel_level"        ? form.fuel
                           : key == "wheel_condition" ? form.wheels
                           : key == "repair_type"     ? form.repair_type
                           : key == "gender"          ? form.gender
                           : key == "education"       ? form.education
                           : key == "age_range"       ? form.age_range
                                                      : form.appointment_type;
        QCOMPARE(combo->currentText(), selected);
    }

    void loading_again_falls_back_to_the_default_or_leaves_the_combo() {
        ReceptionForm form(
            jv("{'id': 9, 'fuel_level': 100, 'gender': 'زن', 'repair_type': 'تعمیرات موتور'}"));
        QCOMPARE(form.fuel->currentText(), QStringLiteral("100"));
        form.reception_data = jv("{'id': 9, 'fuel_level': 60, 'gender': 'نامشخص', 'repair_type': 'بدنه'}");
        form.load_data();
        // No entry: the default's entry where there is a default, else the combo stays.
        QCOMPARE(form.fuel->currentText(), QStringLiteral("25"));
        QCOMPARE(form.repair_type->currentText(), QStringLiteral("تعمیرات معمولی"));
        QCOMPARE(form.gender->currentText(), QStringLiteral("زن"));
        // A radio value that matches no button leaves the checked one.
        QTest::mouseClick(form.radio_car_emdad, Qt::LeftButton);
        form.reception_data = jv("{'car_type': 'ناشناخته'}");
        form.load_data();
        QVERIFY(form.radio_car_emdad->isChecked());
    }

    void load_radio_rule_data() {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("car");
        QTest::addColumn<QString>("service_checked");
        QTest::addColumn<QString>("car_checked");
        QTest::newRow("both set") << "'اولیه'"
                                  << "'تصادفی'"
                                  << "اولیه"
                                  << "تصادفی";
        QTest::newRow("unknown keeps the default") << "'ویژه'"
                                                   << "'نامعلوم'"
                                                   << "عادی"
                                                   << "عادی";
        QTest::newRow("null") << "null"
                              << "null"
                              << "عادی"
                              << "عادی";
        QTest::newRow("empty") << "''"
                               << "''"
                               << "عادی"
                               << "عادی";
        QTest::newRow("roadside") << "'عادی'"
                                  << "'امداد'"
                                  << "عادی"
                                  << "امداد";
    }
    void load_radio_rule() {
        QFETCH(QString, service);
        QFETCH(QString, car);
        QFETCH(QString, service_checked);
        QFETCH(QString, car_checked);
        Json record = Json::object();
        record["service_type"] = jv(service.toUtf8().constData());
        record["car_type"] = jv(car.toUtf8().constData());
        ReceptionForm form(record);
        QCOMPARE(form.service_group->checkedButton()->text(), service_checked);
        QCOMPARE(form.car_type_group->checkedButton()->text(), car_checked);
        const Json d = form._build_reception_data_dict();
        QCOMPARE(d["service_type"], Json(service_checked.toStdString()));
        QCOMPARE(d["car_type"], Json(car_checked.toStdString()));
    }

    void load_lights_data() {
        QTest::addColumn<QString>("value");  // JSON; "absent" for no key
        QTest::addColumn<bool>("ticked");
        QTest::newRow("text 1") << "'1'" << true;
        QTest::newRow("number 1") << "1" << true;
        QTest::newRow("text 0") << "'0'" << false;
        QTest::newRow("number 0") << "0" << false;
        QTest::newRow("null") << "null" << false;
        QTest::newRow("absent") << "absent" << false;
        QTest::newRow("number 2") << "2" << false;
        QTest::newRow("text with blank") << "' 1'" << false;
    }
    void load_lights() {
        QFETCH(QString, value);
        QFETCH(bool, ticked);
        Json record = Json::object();
        for (const char* key : reception::WARNING_LIGHT_KEYS)
            if (value != "absent") record[key] = jv(value.toUtf8().constData());
        // One light always on, to show the lights are read one by one.
        record["tpms"] = "1";
        ReceptionForm form(record);
        for (const auto& [key, box] : form.light_checkboxes)
            QCOMPARE(box->isChecked(), key == "tpms" ? true : ticked);
        const Json d = form._build_reception_data_dict();
        for (const char* key : reception::WARNING_LIGHT_KEYS)
            QCOMPARE(d[key], Json(std::string(key) == "tpms" || ticked ? 1 : 0));
    }

    void load_drawings_data() {
        QTest::addColumn<QString>("value");  // JSON; "absent" for no key
        QTest::addColumn<int>("strokes");
        QTest::newRow("text []") << "'[]'" << 0;
        QTest::newRow("null") << "null" << 0;
        QTest::newRow("absent") << "absent" << 0;
        QTest::newRow("not JSON") << "'[{broken'" << 0;
        QTest::newRow("text {}") << "'{}'" << 0;
        QTest::newRow("decoded list")
            << "[{'color': '#3b82f6', 'width': 4, 'points': [{'x': 0.5, 'y': 0.5}]}]" << 1;
        QTest::newRow("list as text")
            << "'[{\\u0022color\\u0022: \\u0022#3b82f6\\u0022, \\u0022points\\u0022: []}, {}]'" << 2;
    }
    void load_drawings() {
        QFETCH(QString, value);
        QFETCH(int, strokes);
        Json record = Json::object();
        record["id"] = 3;
        // Quotes inside a stored text are written \u0022 in the fixtures.
        if (value != "absent") record["car_defects"] = jv(value.toUtf8().constData());
        ReceptionForm form(record);
        QCOMPARE(form.defect_canvas->get_defects_data().size(), size_t(strokes));
        // Whatever was stored, the drawing goes back out as a list's text.
        const Json sent = reception::car_defects_for_wire(form._build_reception_data_dict()["car_defects"]);
        QVERIFY(sent.is_string());
        QVERIFY(core::json_parse(sent.get<std::string>())->is_array());
    }

    void load_text_fields_from_numbers_and_nulls() {
        ReceptionForm form(
            jv("{'id': 5, 'heram_number': 901, 'vin': null, 'mobile': null, 'estimated_price': '12',"
               " 'delivery_time': 8, 'description': null}"));
        QCOMPARE(form.heram_number->text(), QStringLiteral("901"));
        QCOMPARE(form.vin->text(), QString());
        QCOMPARE(form.mobile->text(), QString());
        QCOMPARE(form.estimated_price->text(), QStringLiteral("12"));
        QCOMPARE(form.delivery_time->text(), QStringLiteral("8"));
        QCOMPARE(form.description->toPlainText(), QString());
        QCOMPARE(form._build_reception_data_dict()["delivery_date"], Json());
    }

    void record_that_is_no_object_opens_an_empty_edit_form() {
        ReceptionForm form(Json::array());
        QVERIFY(form.edit_mode);
        QVERIFY(form.reception_data.is_object() && form.reception_data.empty());
        QCOMPARE(form.vin->text(), QString());
    }
};

QTEST_MAIN(TestReceptionForm)
#include "test_reception_form.moc"
