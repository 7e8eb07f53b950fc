#include "ui/free_customer_edit_form.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>

#include "core/text.h"
#include "services/free_customer_api.h"
#include "services/reception_record.h"
#include "ui/car_defect_canvas.h"
#include "ui/form_style.h"
#include "ui/messages.h"

namespace {

const char* const DEFAULT_DESCRIPTION = "خودرو از لحاظ ظاهری سالم است";

QString q(const char* utf8) { return QString::fromUtf8(utf8); }

Json member(const Json& record, const char* key) {
    auto it = record.find(key);
    return it == record.end() ? Json(nullptr) : *it;
}

QString text_of(const Json& record, const char* key) { return core::json_text(member(record, key)); }

template <size_t N>
QComboBox* make_combo(const std::array<const char*, N>& items, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    for (const char* item : items) combo->addItem(q(item));
    return combo;
}

QComboBox* make_percent_combo(QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->addItems({"25", "50", "75", "100"});
    return combo;
}

QFormLayout* make_column() {
    auto* form = new QFormLayout();
    form->setLabelAlignment(Qt::AlignRight);
    form->setVerticalSpacing(6);
    return form;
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
    resize(1020, 860);
    setLayoutDirection(Qt::RightToLeft);
    // The palette it shares with the reception form, with the combo arrow picture found.
    setStyleSheet(form_style_sheet());
    build_ui();
    _load_data();
}

FreeCustomerEditForm::~FreeCustomerEditForm() = default;

void FreeCustomerEditForm::build_ui() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto* container = new QWidget(scroll);
    container->setObjectName(QStringLiteral("form_container"));
    auto* main = new QVBoxLayout(container);
    main->setSpacing(8);
    main->setContentsMargins(14, 8, 14, 8);
    scroll->setWidget(container);

    // ---- Group 1: file and intake data ----
    auto* group_info = new QGroupBox(QStringLiteral("📋 اطلاعات پرونده و مشخصات پذیرش"), container);
    auto* info = new QVBoxLayout(group_info);
    info->setContentsMargins(10, 10, 10, 8);
    info->setSpacing(8);
    auto* columns = new QHBoxLayout();
    columns->setSpacing(20);
    QFormLayout* right = make_column();
    QFormLayout* left = make_column();

    txt_heram = new QLineEdit(group_info);
    txt_heram->setPlaceholderText(QStringLiteral("شماره هرم"));
    txt_heram->setValidator(new QIntValidator(0, 999999999, txt_heram));
    right->addRow(QStringLiteral("شماره هرم:"), txt_heram);

    txt_vin = new QLineEdit(group_info);
    txt_vin->setPlaceholderText(QStringLiteral("شناسه شاسی (VIN)"));
    right->addRow(QStringLiteral("شناسه شاسی (VIN):"), txt_vin);

    txt_name = new QLineEdit(group_info);
    txt_name->setPlaceholderText(QStringLiteral("نام و نام خانوادگی مشتری"));
    right->addRow(QStringLiteral("نام مشتری:"), txt_name);

    cmb_fuel = make_percent_combo(group_info);
    right->addRow(QStringLiteral("سوخت (%):"), cmb_fuel);

    rb_service_normal = new QRadioButton(QStringLiteral("عادی"), group_info);
    rb_service_first = new QRadioButton(QStringLiteral("اولیه"), group_info);
    rb_service_normal->setChecked(true);
    bg_service = new QButtonGroup(this);
    bg_service->addButton(rb_service_normal);
    bg_service->addButton(rb_service_first);
    auto* service_row = new QHBoxLayout();
    service_row->setSpacing(12);
    service_row->addWidget(rb_service_normal);
    service_row->addWidget(rb_service_first);
    service_row->addStretch();
    right->addRow(QStringLiteral("نوع سرویس:"), service_row);

    txt_delivery_date = new QLineEdit(group_info);
    txt_delivery_date->setInputMask(QStringLiteral("0000/00/00"));
    txt_delivery_date->setPlaceholderText(QStringLiteral("1403/01/01"));
    right->addRow(QStringLiteral("تاریخ تحویل:"), txt_delivery_date);

    txt_price = new QLineEdit(group_info);
    txt_price->setPlaceholderText(QStringLiteral("مبلغ به ریال (مثال: ۱,۰۰۰,۰۰۰)"));
    connect(txt_price, &QLineEdit::textChanged, this, &FreeCustomerEditForm::_format_price_input);
    right->addRow(QStringLiteral("مبلغ برآوردی:"), txt_price);

    cmb_gender = make_combo(reception::GENDERS, group_info);
    right->addRow(QStringLiteral("جنسیت:"), cmb_gender);

    cmb_age = make_combo(reception::AGE_RANGES, group_info);
    right->addRow(QStringLiteral("بازه سنی:"), cmb_age);

    txt_mobile = new QLineEdit(group_info);
    txt_mobile->setPlaceholderText(QStringLiteral("مثلاً 09123456789"));
    txt_mobile->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^\\d{0,11}$")), txt_mobile));
    left->addRow(QStringLiteral("شماره موبایل:"), txt_mobile);

    cmb_wheel = make_percent_combo(group_info);
    left->addRow(QStringLiteral("سلامت چرخ (%):"), cmb_wheel);

    rb_car_normal = new QRadioButton(QStringLiteral("عادی"), group_info);
    rb_car_kamin = new QRadioButton(QStringLiteral("کمپین"), group_info);
    rb_car_accident = new QRadioButton(QStringLiteral("تصادفی"), group_info);
    rb_car_rescue = new QRadioButton(QStringLiteral("امداد"), group_info);
    rb_car_normal->setChecked(true);
    bg_car_type = new QButtonGroup(this);
    auto* car_row = new QHBoxLayout();
    car_row->setSpacing(10);
    for (QRadioButton* rb : {rb_car_normal, rb_car_kamin, rb_car_accident, rb_car_rescue}) {
        bg_car_type->addButton(rb);
        car_row->addWidget(rb);
    }
    car_row->addStretch();
    left->addRow(QStringLiteral("دستهبندی خودرو:"), car_row);

    txt_delivery_time = new QLineEdit(group_info);
    txt_delivery_time->setInputMask(QStringLiteral("00"));
    txt_delivery_time->setPlaceholderText(QStringLiteral("ساعت"));
    left->addRow(QStringLiteral("ساعت تحویل:"), txt_delivery_time);

    cmb_repair_type = make_combo(reception::REPAIR_TYPES, group_info);
    left->addRow(QStringLiteral("نوع تعمیرات:"), cmb_repair_type);

    cmb_turn_type = make_combo(reception::APPOINTMENT_TYPES, group_info);
    left->addRow(QStringLiteral("نوع نوبت:"), cmb_turn_type);

    cmb_education = make_combo(reception::EDUCATIONS, group_info);
    left->addRow(QStringLiteral("سطح تحصیلات:"), cmb_education);

    columns->addLayout(right);
    columns->addLayout(left);
    info->addLayout(columns);

    auto* description_row = new QFormLayout();
    description_row->setLabelAlignment(Qt::AlignRight);
    description_row->setContentsMargins(0, 4, 0, 0);
    txt_description = new QPlainTextEdit(group_info);
    txt_description->setFixedHeight(45);
    txt_description->setPlaceholderText(
        QStringLiteral("توضیحات تکمیلی، ایرادات اعلامی مشتری یا ملاحظات خاص..."));
    description_row->addRow(QStringLiteral("توضیحات و ایرادات:"), txt_description);
    info->addLayout(description_row);
    main->addWidget(group_info);

    // ---- Group 2: warning lights, six to a row ----
    auto* group_lights = new QGroupBox(q(reception::WARNING_LIGHTS_GROUP_TITLE), container);
    auto* grid = new QGridLayout(group_lights);
    grid->setContentsMargins(10, 10, 10, 8);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    for (size_t i = 0; i < reception::WARNING_LIGHTS.size(); ++i) {
        const auto& light = reception::WARNING_LIGHTS[i];
        auto* box = new QCheckBox(q(light.label), group_lights);
        box->setCursor(Qt::PointingHandCursor);
        grid->addWidget(box, static_cast<int>(i / 6), static_cast<int>(i % 6));
        light_checkboxes.insert(q(light.key), box);
    }
    main->addWidget(group_lights);

    // ---- Group 3: the body damage drawing ----
    defect_canvas = new CarDefectCanvas(this, CarDefectCanvas::LoadVariant::FreeCustomer);
    DefectsGroup defects = build_defects_group(defect_canvas, container);
    main->addWidget(defects.group);

    // ---- Actions ----
    auto* actions = new QHBoxLayout();
    actions->setContentsMargins(0, 4, 0, 4);
    actions->setSpacing(10);
    actions->addStretch();
    btn_save = new QPushButton(QStringLiteral("💾 ذخیره تغییرات پرونده"), container);
    btn_save->setMinimumWidth(210);
    btn_save->setFixedHeight(38);
    btn_save->setCursor(Qt::PointingHandCursor);
    btn_save->setStyleSheet(form_style::SAVE_BUTTON_STYLE);
    btn_cancel = new QPushButton(QStringLiteral("❌ انصراف"), container);
    btn_cancel->setMinimumWidth(130);
    btn_cancel->setFixedHeight(38);
    btn_cancel->setCursor(Qt::PointingHandCursor);
    btn_cancel->setStyleSheet(form_style::CANCEL_BUTTON_STYLE);
    actions->addWidget(btn_save);
    actions->addWidget(btn_cancel);
    main->addLayout(actions);

    connect(btn_save, &QPushButton::clicked, this, &FreeCustomerEditForm::save);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void FreeCustomerEditForm::_set_combo_value(QComboBox* combo, const Json& value,
                                            const QString& default_value) {
    QString text = core::json_text(value);
    if (text.isEmpty()) text = default_value;
    int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0 && !default_value.isEmpty()) {
        index = combo->findText(default_value, Qt::MatchExactly | Qt::MatchCaseSensitive);
    }
    if (index >= 0) combo->setCurrentIndex(index);
}

void FreeCustomerEditForm::_load_data() {
    const Json& d = customer_data_;

    // Heram number, with the older member when the first holds nothing (0 counts as nothing).
    const Json heram = member(d, "heram_number");
    const bool heram_missing =
        core::json_text(heram).isEmpty() || (heram.is_number() && heram.get<double>() == 0.0);
    txt_heram->setText(heram_missing ? text_of(d, "horm_number") : core::json_text(heram));

    txt_mobile->setText(text_of(d, "mobile"));
    txt_vin->setText(text_of(d, "vin"));
    txt_delivery_time->setText(text_of(d, "delivery_time"));
    txt_delivery_date->setText(text_of(d, "delivery_date"));
    const QString name = text_of(d, "customer_name");
    txt_name->setText(name.isEmpty() ? text_of(d, "full_name") : name);

    // The price field groups itself on every change; a stored price with other characters
    // (a point, letters) is reduced to its digits by the same rule.
    QString price = text_of(d, "estimated_price");
    price.remove(u',');
    txt_price->setText(price.trimmed());

    const QString description = text_of(d, "description").trimmed();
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

    if (text_of(d, "service_type") == QStringLiteral("اولیه")) {
        rb_service_first->setChecked(true);
    } else {
        rb_service_normal->setChecked(true);
    }

    const QString car_type = text_of(d, "car_type");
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
    if (formatting_price_) return;
    const QString digits = core::collect_digits(text);
    if (digits.isEmpty()) {
        if (!text.isEmpty()) {
            formatting_price_ = true;
            txt_price->clear();
            formatting_price_ = false;
        }
        return;
    }
    const QString grouped = core::group_thousands(digits);
    if (grouped == text) return;
    const int cursor = txt_price->cursorPosition();
    const int old_length = static_cast<int>(text.size());
    formatting_price_ = true;
    txt_price->setText(grouped);
    formatting_price_ = false;
    const int new_length = static_cast<int>(grouped.size());
    txt_price->setCursorPosition(std::clamp(cursor + (new_length - old_length), 0, new_length));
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
    p["heram_number"] = core::to_json(txt_heram->text().trimmed());
    p["mobile"] = core::to_json(txt_mobile->text().trimmed());
    p["vin"] = core::to_json(txt_vin->text().trimmed());
    p["wheel_condition"] = core::to_json(cmb_wheel->currentText());
    const Json name = core::to_json(txt_name->text().trimmed());
    p["customer_name"] = name;
    p["full_name"] = name;
    p["car_type"] = core::to_json(car_type);
    const Json fuel = core::to_json(cmb_fuel->currentText());
    p["fuel_level"] = fuel;
    p["fuel_type"] = fuel;
    p["delivery_time"] = core::to_json(txt_delivery_time->text().trimmed());
    p["service_type"] =
        core::to_json(rb_service_first->isChecked() ? QStringLiteral("اولیه") : QStringLiteral("عادی"));
    p["repair_type"] = core::to_json(cmb_repair_type->currentText());
    p["delivery_date"] = core::to_json(txt_delivery_date->text().trimmed());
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
    try {
        const Json payload = build_payload();
        const api::Pair result = api->update_customer_info(payload["id"], payload);
        if (result.success) {
            messages::information(this, QStringLiteral("موفقیت"),
                                  QStringLiteral("اطلاعات مشتری آزاد با موفقیت ذخیره شد."));
            emit data_saved();
            accept();
        } else {
            messages::critical(
                this, QStringLiteral("خطا در ذخیرهسازی"),
                result.message.isEmpty() ? QStringLiteral("خطایی رخ داده است.") : result.message);
        }
    } catch (const std::exception& e) {
        messages::critical(this, QStringLiteral("خطای سیستمی"),
                           QStringLiteral("خطا در ارسال اطلاعات: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        messages::critical(this, QStringLiteral("خطای سیستمی"),
                           QStringLiteral("خطا در ارسال اطلاعات: unknown error"));
    }
}
