#include "ui/free_customers/free_customer_edit_form.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <exception>

#include "core/text.h"
#include "services/free_customer_api.h"
#include "services/reception_record.h"
#include "ui/reception/intake_form.h"
#include "ui/shell/form_style.h"
#include "ui/shell/keys.h"
#include "ui/shell/messages.h"
#include "ui/widgets/car_defect_canvas.h"
#include "ui/shell/screen_fit.h"

namespace {

const char* const DEFAULT_DESCRIPTION = "خودرو از لحاظ ظاهری سالم است";

QString q(const char* utf8) { return QString::fromUtf8(utf8); }

Json member(const Json& record, const char* key) {
    auto it = record.find(key);
    return it == record.end() ? Json(nullptr) : *it;
}

// A lit light in the warning_lights map: JSON true, a non-zero number, or a text that says
// yes the way the portal robot reads the bare light members ("1", "true", "yes", "on").
bool map_light_on(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0.0;
    if (value.is_string()) {
        const QString t = core::json_text(value).trimmed().toLower();
        return t == "1" || t == "true" || t == "yes" || t == "on";
    }
    return false;
}

Json warning_lights_map(const Json& record) {
    const Json value = member(record, "warning_lights");
    if (core::json_is_empty(value)) return Json::object();
    if (value.is_object()) return value;
    if (value.is_string()) {
        auto parsed = core::json_parse(value.get<std::string>());
        if (parsed && parsed->is_object()) return *parsed;
    }
    return Json::object();
}

}  // namespace

FreeCustomerEditForm::FreeCustomerEditForm(const Json& customer_data, QWidget* parent,
                                           FreeCustomerAPI* api_client)
    : QDialog(parent), customer_data_(customer_data.is_object() ? customer_data : Json::object()) {
    if (api_client == nullptr) {
        own_api_ = std::make_unique<FreeCustomerAPI>();
        api = own_api_.get();
    } else {
        api = api_client;
    }
    setWindowTitle(QStringLiteral("ویرایش اطلاعات مشتری آزاد و پذیرش"));
    screen_fit::fit_dialog(this, QSize(1020, 860));
    setLayoutDirection(Qt::RightToLeft);
    // The palette it shares with the reception form, with the combo arrow picture found.
    setStyleSheet(form_style_sheet());
    build_ui();
    _load_data();
    try {
        loaded_payload_ = build_payload();
    } catch (const std::exception&) {
        loaded_payload_ = nullptr;  // nothing to compare with: every Esc asks
    }
    keys::ask_before_escape(this, [this] { return has_unsaved_changes(); });
}

bool FreeCustomerEditForm::has_unsaved_changes() const {
    try {
        return loaded_payload_.is_null() || build_payload() != loaded_payload_;
    } catch (const std::exception&) {
        return true;
    }
}

FreeCustomerEditForm::~FreeCustomerEditForm() = default;

void FreeCustomerEditForm::build_ui() {
    // A dialog: its buttons stay at its foot in sight.
    const intake_form::Page page = intake_form::build_page(this, /*pinned_foot=*/true);
    QWidget* container = page.container;

    // ---- Group 1: file and intake data ----
    intake_form::FileFields f;
    page.layout->addWidget(intake_form::build_file_group(
        container, this, {QStringLiteral("مبلغ به ریال (مثال: ۱,۰۰۰,۰۰۰)"), /*price_validator=*/false}, f));
    txt_heram = f.heram;
    txt_vin = f.vin;
    txt_name = f.name;
    cmb_fuel = f.fuel;
    bg_service = f.service_group;
    rb_service_normal = f.service_normal;
    rb_service_first = f.service_first;
    txt_delivery_date = f.delivery_date;
    txt_price = f.price;
    cmb_gender = f.gender;
    cmb_age = f.age;
    txt_mobile = f.mobile;
    cmb_wheel = f.wheels;
    bg_car_type = f.car_type_group;
    rb_car_normal = f.car_normal;
    rb_car_kamin = f.car_campaign;
    rb_car_accident = f.car_accident;
    rb_car_rescue = f.car_rescue;
    txt_delivery_time = f.delivery_time;
    cmb_repair_type = f.repair_type;
    cmb_turn_type = f.appointment_type;
    cmb_education = f.education;
    txt_description = f.description;
    connect(txt_price, &QLineEdit::textChanged, this, &FreeCustomerEditForm::_format_price_input);

    // ---- Group 2: warning lights, six to a row ----
    page.layout->addWidget(intake_form::build_lights_group(container, light_checkboxes));

    // ---- Group 3: the body damage drawing ----
    defect_canvas = new CarDefectCanvas(this, CarDefectCanvas::LoadVariant::FreeCustomer);
    DefectsGroup defects = build_defects_group(defect_canvas, container);
    page.layout->addWidget(defects.group);

    // ---- Actions ----
    btn_save = new QPushButton(QStringLiteral("💾 ذخیره تغییرات پرونده"), container);
    btn_cancel = new QPushButton(QStringLiteral("❌ انصراف"), container);
    page.foot->addLayout(intake_form::build_action_row(btn_save, btn_cancel));
    intake_form::keep_page_width(page);
    intake_form::wheel_scrolls_page(page);

    connect(btn_save, &QPushButton::clicked, this, &FreeCustomerEditForm::save);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    keys::press_with(btn_save, keys::SAVE);
    keys::show_in_tooltip(btn_cancel, QKeySequence(Qt::Key_Escape));
    keys::tab_leaves_text_boxes(this);
}

std::unique_ptr<FreeCustomerEditForm> FreeCustomerEditForm::for_new_customer(QWidget* parent,
                                                                             FreeCustomerAPI* api) {
    auto form = std::make_unique<FreeCustomerEditForm>(Json::object(), parent, api);
    form->creating_ = true;
    form->setWindowTitle(QStringLiteral("➕ ثبت مشتری آزاد جدید"));
    form->btn_save->setText(QStringLiteral("💾 ثبت مشتری آزاد"));
    return form;
}

void FreeCustomerEditForm::_set_combo_value(QComboBox* combo, const Json& value,
                                            const QString& default_value) {
    intake_form::set_combo_value(combo, core::json_text(value), default_value);
}

void FreeCustomerEditForm::_load_data() {
    const Json& d = customer_data_;

    // Heram number, with the older member when the first holds nothing (0 counts as nothing).
    const Json heram = member(d, "heram_number");
    const bool heram_missing =
        core::json_text(heram).isEmpty() || (heram.is_number() && heram.get<double>() == 0.0);
    txt_heram->setText(heram_missing ? reception::text_of(d, "horm_number") : core::json_text(heram));

    txt_mobile->setText(reception::text_of(d, "mobile"));
    txt_vin->setText(reception::text_of(d, "vin"));
    txt_delivery_time->setText(reception::text_of(d, "delivery_time"));
    txt_delivery_date->setText(reception::text_of(d, "delivery_date"));
    const QString name = reception::text_of(d, "customer_name");
    txt_name->setText(name.isEmpty() ? reception::text_of(d, "full_name") : name);

    // The price field groups itself on every change; a stored price with other characters
    // (a point, letters) is reduced to its digits by the same rule.
    QString price = reception::text_of(d, "estimated_price");
    price.remove(u',');
    txt_price->setText(price.trimmed());

    const QString description = reception::text_of(d, "description").trimmed();
    txt_description->setPlainText(description.isEmpty() ? q(DEFAULT_DESCRIPTION) : description);

    const Json fuel =
        core::json_text(member(d, "fuel_level")).isEmpty() ? member(d, "fuel_type") : member(d, "fuel_level");
    _set_combo_value(cmb_fuel, fuel, QStringLiteral("25"));
    _set_combo_value(cmb_wheel, member(d, "wheel_condition"), QStringLiteral("25"));
    _set_combo_value(cmb_repair_type, member(d, "repair_type"), QStringLiteral("تعمیرات معمولی"));
    _set_combo_value(cmb_turn_type, member(d, "appointment_type"), QStringLiteral("تلفنی"));
    _set_combo_value(cmb_gender, member(d, "gender"), QStringLiteral("مرد"));
    _set_combo_value(cmb_education, member(d, "education"), QStringLiteral("فوق دیپلم"));
    _set_combo_value(cmb_age, member(d, "age_range"), QStringLiteral("۳۰ تا ۴۰"));

    if (reception::text_of(d, "service_type") == QStringLiteral("اولیه")) {
        rb_service_first->setChecked(true);
    } else {
        rb_service_normal->setChecked(true);
    }

    const QString car_type = reception::text_of(d, "car_type");
    QRadioButton* car_button = rb_car_normal;
    for (QRadioButton* rb : {rb_car_kamin, rb_car_accident, rb_car_rescue}) {
        if (rb->text() == car_type) car_button = rb;
    }
    car_button->setChecked(true);

    // A light_<key> member wins over the warning_lights map.
    const Json lights = warning_lights_map(d);
    for (const auto& light : reception::WARNING_LIGHTS) {
        QCheckBox* box = light_checkboxes.value(q(light.key));
        const std::string member_name = std::string("light_") + light.key;
        const Json own = member(d, member_name.c_str());
        bool on = false;
        if (!own.is_null()) {
            const auto number = core::json_to_int(own);
            if (!number) {
                throw FreeCustomerLoadError("invalid value for " + member_name + ": " +
                                            core::json_text_utf8(own));
            }
            on = *number != 0;
        } else if (lights.contains(light.key)) {
            on = map_light_on(lights[light.key]);
        }
        box->setChecked(on);
    }

    defect_canvas->load_defects_data(member(d, "car_defects"));
}

void FreeCustomerEditForm::_format_price_input(const QString& text) {
    intake_form::regroup_digits(txt_price, text, formatting_price_);
}

Json FreeCustomerEditForm::build_payload() const {
    QString car_type = QStringLiteral("عادی");
    if (auto* checked = bg_car_type->checkedButton()) car_type = checked->text();

    Json warning_lights = Json::object();
    for (const auto& light : reception::WARNING_LIGHTS) {
        warning_lights[light.key] = light_checkboxes.value(q(light.key))->isChecked() ? 1 : 0;
    }

    Json p = Json::object();
    p["id"] = member(customer_data_, "id");
    // Digits of any of the three scripts are stored as Latin ones.
    const auto digits = [](const QLineEdit* field) { return core::to_json(core::fold_digits(field->text().trimmed())); };
    p["heram_number"] = digits(txt_heram);
    p["mobile"] = digits(txt_mobile);
    p["vin"] = core::to_json(intake_form::folded_vin(txt_vin->text()));
    p["wheel_condition"] = core::to_json(cmb_wheel->currentText());
    const Json name = core::to_json(txt_name->text().trimmed());
    p["customer_name"] = name;
    p["full_name"] = name;
    p["car_type"] = core::to_json(car_type);
    const Json fuel = core::to_json(cmb_fuel->currentText());
    p["fuel_level"] = fuel;
    p["fuel_type"] = fuel;
    p["delivery_time"] = digits(txt_delivery_time);
    p["service_type"] =
        core::to_json(rb_service_first->isChecked() ? QStringLiteral("اولیه") : QStringLiteral("عادی"));
    p["repair_type"] = core::to_json(cmb_repair_type->currentText());
    p["delivery_date"] = digits(txt_delivery_date);
    p["appointment_type"] = core::to_json(cmb_turn_type->currentText());
    p["estimated_price"] = core::to_json(txt_price->text().trimmed());
    p["education"] = core::to_json(cmb_education->currentText());
    p["gender"] = core::to_json(cmb_gender->currentText());
    p["age_range"] = core::to_json(cmb_age->currentText());
    p["description"] = core::to_json(txt_description->toPlainText().trimmed());
    p["warning_lights"] = warning_lights;
    const Json& strokes = defect_canvas->get_defects_data();
    p["car_defects"] = strokes.is_array() ? strokes : Json::array();
    for (const auto& light : reception::WARNING_LIGHTS) {
        p[std::string("light_") + light.key] = warning_lights[light.key];
    }
    return p;
}

void FreeCustomerEditForm::save() {
    messages::critical_on_error(
        this, QStringLiteral("خطای سیستمی"), QStringLiteral("خطا در ارسال اطلاعات: "), [&] {
            // A digit the desk cannot read by value is refused, never sent as something else.
            using intake_form::Reading;
            if (!intake_form::fields_readable(this, {{txt_heram, Reading::Digits},
                                                     {txt_delivery_date, Reading::Digits},
                                                     {txt_mobile, Reading::Digits},
                                                     {txt_delivery_time, Reading::Digits}}))
                return;
            if (!intake_form::delivery_valid(this, txt_delivery_date, txt_delivery_time)) return;
            if (!intake_form::texts_within_limit(this, {txt_vin, txt_name, txt_description})) return;
            // A file may still lack its chassis number; one that is typed is held to the rule.
            if (!txt_vin->text().trimmed().isEmpty() && !intake_form::vin_confirmed(this, txt_vin)) return;
            const Json payload = build_payload();
            const api::Pair result =
                creating_ ? [&] {
                    const api::Triple t = api->create_customer(payload);
                    return api::Pair{t.success, t.message};
                }()
                          : api->update_customer_info(payload["id"], payload);
            if (result.success) {
                messages::information(this, QStringLiteral("موفقیت"),
                                      creating_ ? QStringLiteral("مشتری آزاد جدید با موفقیت ثبت شد.")
                                                : QStringLiteral("اطلاعات مشتری آزاد با موفقیت ذخیره شد."));
                emit data_saved();
                accept();
            } else {
                messages::critical(
                    this, QStringLiteral("خطا در ذخیره‌سازی"),
                    result.message.isEmpty() ? QStringLiteral("خطایی رخ داده است.") : result.message);
            }
        });
}
