#include "ui/reception/reception_form.h"

#include <QDialog>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <stdexcept>

#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "database/send_queue.h"
#include "services/api_client.h"
#include "services/reception_queue.h"
#include "services/reception_record.h"
#include "ui/reception/intake_form.h"
#include "ui/reception/sheet_printing.h"
#include "ui/shell/form_style.h"
#include "ui/shell/keys.h"
#include "ui/shell/messages.h"

namespace {

const QString kErrorTitle = QStringLiteral("خطا");

// The combo rule of a stored record, shared with the free-customer form.
void select_combo(QComboBox* combo, const Json& record, const char* key, const QString& fallback) {
    intake_form::set_combo_value(combo, reception::text_of(record, key), fallback);
}

// The radio button whose text is the stored value (or the default when none is stored) is
// checked; when none matches, the checked button stays.
void select_radio(QButtonGroup* group, const Json& record, const char* key, const QString& fallback) {
    QString wanted = reception::text_of(record, key);
    if (wanted.isEmpty()) wanted = fallback;
    for (QAbstractButton* b : group->buttons()) {
        if (b->text() == wanted) {
            b->setChecked(true);
            return;
        }
    }
}

QString checked_text(const QButtonGroup* group, const char* fallback) {
    const QAbstractButton* b = group->checkedButton();
    return b ? b->text() : QString::fromUtf8(fallback);
}

// A typed whole number: null when empty. Digits of the three scripts count by value, and
// group separators may stand between them ("4,500,000", "۴٬۵۰۰٬۰۰۰"). validate_form has
// already refused a text that is no number, so a failure here is a fault of the form.
Json typed_number(const QLineEdit* field, const char* what) {
    const QString t = field->text().trimmed();
    if (t.isEmpty()) return nullptr;
    const auto v = core::read_whole_number(t, /*group_separators=*/true);
    if (!v) throw std::runtime_error(std::string(what) + ": not a whole number: " + t.toStdString());
    return *v;
}

// A stored whole number (a number, or the text of one, grouped or not); null otherwise.
Json stored_number(const Json& record, const char* key) {
    const auto v =
        core::read_whole_number(reception::text_of(record, key).trimmed(), /*group_separators=*/true);
    return v ? Json(*v) : Json();
}

// A typed text with its digits written as Latin ones, as the record stores them.
QString typed_digits(const QLineEdit* field) { return core::fold_digits(field->text()); }

}  // namespace

ReceptionForm::ReceptionForm(std::optional<Json> data, QWidget* parent)
    : QWidget(parent), edit_mode(data.has_value()) {
    reception_data = data && data->is_object() ? *data : Json::object();
    setLayoutDirection(Qt::RightToLeft);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(form_style_sheet());
    build_ui();
    if (edit_mode) {
        load_data();
        note_loaded_record();
    } else {
        client_key = reception_queue::new_client_key();
    }
}

void ReceptionForm::note_loaded_record() {
    try {
        loaded_record_ = _build_reception_data_dict();
    } catch (const std::exception&) {
        // A stored value the form cannot read back (a heram number "12-B"): nothing to compare
        // with, so every Esc asks.
        loaded_record_ = nullptr;
    }
}

bool ReceptionForm::has_unsaved_changes() const {
    if (!edit_mode && !queued_car_) return false;
    try {
        return loaded_record_.is_null() || _build_reception_data_dict() != loaded_record_;
    } catch (const std::exception&) {
        return true;  // a field that cannot be read was typed into
    }
}

void ReceptionForm::focus_first_field() { intake_form::show_field(heram_number); }

void hold_in_dialog(QDialog& dialog, ReceptionForm* form) {
    dialog.setLayoutDirection(Qt::RightToLeft);
    dialog.setStyleSheet(form_style_sheet());
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form);
    keys::show_in_tooltip(form->btn_cancel, QKeySequence(Qt::Key_Escape));
    keys::ask_before_escape(&dialog, [form] { return form->has_unsaved_changes(); });
}

void ReceptionForm::open_queued(const QString& key, const Json& record) {
    if (edit_mode) return;
    reception_data = record.is_object() ? record : Json::object();
    load_data();
    client_key = key;
    queued_car_ = true;
    note_loaded_record();
}

void ReceptionForm::build_ui() {
    // As a dialog's content (an edit, a car from the send queue) the buttons stay at the
    // dialog's foot in sight; on its tab they close the page.
    const intake_form::Page page =
        intake_form::build_page(this, /*pinned_foot=*/qobject_cast<QDialog*>(parentWidget()) != nullptr);
    QWidget* container = page.container;

    // 1. File and reception data.
    intake_form::FileFields f;
    page.layout->addWidget(intake_form::build_file_group(
        container, this, {QStringLiteral("مبلغ به ریال"), /*price_validator=*/true, /*mileage_field=*/true},
        f));
    heram_number = f.heram;
    vin = f.vin;
    customer_name = f.name;
    fuel = f.fuel;
    service_group = f.service_group;
    radio_service_adi = f.service_normal;
    radio_service_avvalie = f.service_first;
    delivery_date = f.delivery_date;
    estimated_price = f.price;
    gender = f.gender;
    age_range = f.age;
    mobile = f.mobile;
    wheels = f.wheels;
    car_type_group = f.car_type_group;
    radio_car_adi = f.car_normal;
    radio_car_campaign = f.car_campaign;
    radio_car_tasadofi = f.car_accident;
    radio_car_emdad = f.car_rescue;
    delivery_time = f.delivery_time;
    repair_type = f.repair_type;
    appointment_type = f.appointment_type;
    education = f.education;
    description = f.description;
    lbl_description_count = f.description_count;
    car_kilometer = f.mileage;
    connect(car_kilometer, &QLineEdit::textChanged, this, [this](const QString& text) {
        intake_form::regroup_digits(car_kilometer, text, grouping_mileage_);
    });

    // 2. Dashboard warning lights, six to a row.
    page.layout->addWidget(intake_form::build_lights_group(container, light_checkboxes));

    // 3. Body damage on the car diagram.
    defect_canvas = new CarDefectCanvas(nullptr, CarDefectCanvas::LoadVariant::ReceptionForm);
    defects = build_defects_group(defect_canvas, container);
    page.layout->addWidget(defects.group);

    // 4. The customer's signature.
    signature_pad = new SignaturePad;
    signature = build_signature_group(signature_pad, container);
    page.layout->addWidget(signature.group);

    // 5. Buttons.
    btn_save = new QPushButton(
        edit_mode ? QStringLiteral("💾 ویرایش پذیرش") : QStringLiteral("✓ ثبت و ذخیره پذیرش Velmaran"),
        container);
    btn_save->setObjectName(QStringLiteral("btn_save"));
    btn_cancel =
        new QPushButton(edit_mode ? QStringLiteral("❌ انصراف") : QStringLiteral("🔄 پاک کردن فرم"), container);
    btn_cancel->setObjectName(QStringLiteral("btn_cancel"));
    QHBoxLayout* actions = intake_form::build_action_row(btn_save, btn_cancel);
    // The print button at the other end of the row, away from save and cancel.
    btn_print = new QPushButton(QString::fromUtf8(sheet_printing::PRINT_BUTTON_TEXT), container);
    btn_print->setObjectName(QStringLiteral("btn_print"));
    btn_print->setCursor(Qt::PointingHandCursor);
    btn_print->setFixedHeight(38);
    btn_print->setMinimumWidth(160);
    btn_print->setStyleSheet(
        QStringLiteral("QPushButton { background-color: #0f172a; color: #7dd3fc; border: 1px solid #0284c7; "
                       "border-radius: 7px; "
                       "padding: 6px 14px; font-size: 12px; font-weight: 600; }"
                       "QPushButton:hover { background-color: #0c4a6e; color: #ffffff; }"
                       "QPushButton:pressed { background-color: #082f49; }"));
    btn_print->setVisible(edit_mode);
    actions->insertWidget(0, btn_print);
    page.foot->addLayout(actions);
    intake_form::keep_page_width(page);
    intake_form::wheel_scrolls_page(page);
    connect(btn_print, &QPushButton::clicked, this, &ReceptionForm::print_sheet);

    connect(btn_save, &QPushButton::clicked, this, &ReceptionForm::save);
    connect(btn_cancel, &QPushButton::clicked, this, &ReceptionForm::cancel_action);
    keys::press_with(btn_save, keys::SAVE);
    keys::tab_leaves_text_boxes(this);
    fresh_.capture(this);
    if (!edit_mode) {
        const auto forget = [this] { forget_saved_car(); };
        fresh_.watch(this, forget);
        // The pen's width is the drawing tool's, not anything of a car.
        disconnect(defects.cmb_pen_width, nullptr, this, nullptr);
        connect(defect_canvas, &CarDefectCanvas::defects_changed, this, forget);
        connect(signature_pad, &SignaturePad::signature_changed, this, forget);
    }
}

void ReceptionForm::load_data() {
    const Json& r = reception_data;
    heram_number->setText(reception::text_of(r, "heram_number"));
    vin->setText(reception::text_of(r, "vin"));
    customer_name->setText(reception::text_of(r, "customer_name"));
    mobile->setText(reception::text_of(r, "mobile"));
    delivery_date->setText(reception::text_of(r, "delivery_date"));
    delivery_time->setText(reception::text_of(r, "delivery_time"));
    estimated_price->setText(reception::text_of(r, "estimated_price"));
    description->setPlainText(reception::text_of(r, "description"));
    car_kilometer->setText(reception::text_of(r, "car_kilometer"));  // grouped as it is set

    select_combo(fuel, r, "fuel_level", QStringLiteral("25"));
    select_combo(wheels, r, "wheel_condition", QStringLiteral("25"));
    select_combo(repair_type, r, "repair_type", QString::fromUtf8(reception::DEFAULT_REPAIR_TYPE));
    select_combo(appointment_type, r, "appointment_type", QString());
    select_combo(gender, r, "gender", QString());
    select_combo(education, r, "education", QString());
    select_combo(age_range, r, "age_range", QString());

    select_radio(service_group, r, "service_type", QString::fromUtf8(reception::DEFAULT_SERVICE_TYPE));
    select_radio(car_type_group, r, "car_type", QString::fromUtf8(reception::DEFAULT_CAR_TYPE));

    for (auto& [key, box] : light_checkboxes) box->setChecked(reception::light_on(r, key.c_str()));

    defect_canvas->load_defects_data(r.is_object() && r.contains("car_defects") ? r["car_defects"] : Json());
    signature_pad->load_signature_data(r.is_object() && r.contains(reception::CUSTOMER_SIGNATURE_KEY)
                                           ? r[reception::CUSTOMER_SIGNATURE_KEY]
                                           : Json());
}

Json ReceptionForm::_build_reception_data_dict() const {
    Json d = Json::object();
    d["heram_number"] = typed_number(heram_number, "heram_number");
    d["vin"] = core::to_json(intake_form::folded_vin(vin->text()));
    d["customer_name"] = core::to_json(customer_name->text().trimmed());
    d["mobile"] = reception::optional_text(typed_digits(mobile));
    d["fuel_level"] = fuel->currentText().toInt();
    d["wheel_condition"] = wheels->currentText().toInt();
    d["service_type"] = core::to_json(checked_text(service_group, reception::DEFAULT_SERVICE_TYPE));
    d["car_type"] = core::to_json(checked_text(car_type_group, reception::DEFAULT_CAR_TYPE));
    // With its mask the field gives the typed digits and both separators ("1403/01/" when
    // typed up to the month); with no digit at all the date is left open.
    const QString date = typed_digits(delivery_date).trimmed();
    d["delivery_date"] =
        date.contains(QRegularExpression(QStringLiteral("[0-9]"))) ? core::to_json(date) : Json();
    d["delivery_time"] = reception::optional_text(typed_digits(delivery_time));
    d["estimated_price"] = typed_number(estimated_price, "estimated_price");
    d["appointment_type"] = reception::choice_value(appointment_type->currentText());
    d["repair_type"] = reception::choice_value(repair_type->currentText());
    d["gender"] = reception::choice_value(gender->currentText());
    d["education"] = reception::choice_value(education->currentText());
    d["age_range"] = reception::choice_value(age_range->currentText());
    d["description"] = reception::optional_text(description->toPlainText());
    // A new reception sends the odometer as typed; an edit only a changed one, since the
    // backend keeps the stored mileage on a null (so one corrected in the list meanwhile is
    // not overwritten with what this form loaded).
    Json km = typed_number(car_kilometer, "car_kilometer");
    if (edit_mode && km == stored_number(reception_data, "car_kilometer")) km = nullptr;
    d["car_kilometer"] = km;
    d["car_defects"] = defect_canvas->get_defects_data();
    for (const auto& [key, box] : light_checkboxes) d[key] = reception::light_value(box->isChecked());
    d[reception::CUSTOMER_SIGNATURE_KEY] = signature_pad->get_signature_data();
    return d;
}

bool ReceptionForm::validate_form() {
    const auto refuse = [this](QWidget* field, const QString& message) {
        messages::warning(this, kErrorTitle, message);
        intake_form::show_field(field);
        return false;
    };
    if (vin->text().trimmed().isEmpty()) return refuse(vin, QStringLiteral("لطفاً VIN را وارد کنید."));
    if (customer_name->text().trimmed().isEmpty())
        return refuse(customer_name, QStringLiteral("لطفاً نام مشتری را وارد کنید."));
    const QString m = mobile->text().trimmed();
    if (!m.isEmpty() && m.size() != 11)
        return refuse(mobile, QStringLiteral("شماره موبایل باید ۱۱ رقم باشد."));
    // Every number, date and hour must be read by value; none may be lost on the way.
    using intake_form::Reading;
    if (!intake_form::fields_readable(this, {{heram_number, Reading::WholeNumber},
                                             {delivery_date, Reading::Digits},
                                             {estimated_price, Reading::WholeNumber},
                                             {car_kilometer, Reading::WholeNumber},
                                             {mobile, Reading::Digits},
                                             {delivery_time, Reading::Digits}}))
        return false;
    if (!intake_form::delivery_valid(this, delivery_date, delivery_time)) return false;
    if (!intake_form::texts_within_limit(this, {vin, customer_name, description})) return false;
    // Last, being a question: everything else is already known to be right.
    return intake_form::vin_confirmed(this, vin);
}

void ReceptionForm::save() {
    messages::critical_on_error(this, QStringLiteral("خطای سیستم"), QString(), [this] { save_steps(); });
}

void ReceptionForm::save_steps() {
    if (!validate_form()) return;
    const Json record = _build_reception_data_dict();

    if (edit_mode) {
        const Json id =
            reception_data.is_object() && reception_data.contains("id") ? reception_data["id"] : Json();
        // Missing, null, 0 or empty of any kind (text, list, record): there is nothing to update.
        if (core::json_is_blank(id)) {
            messages::critical(this, kErrorTitle, QStringLiteral("شناسه پذیرش یافت نشد."));
            return;
        }
        const api::Pair result = api::update_reception(id, record);
        if (!result.success) {
            messages::critical(this, kErrorTitle, result.message);
            return;
        }
        messages::information(this, QStringLiteral("موفق"), result.message);
    } else {
        Json sent = record;
        sent["client_key"] = client_key.toStdString();
        const api::Triple result = api::save_reception(sent, Json::array());
        if (!result.success) {
            if (reception_queue::is_transport_failure(result.message) && offer_local_save(record, result.message)) {
                QPointer<ReceptionForm> alive(this);
                const bool was_queued_car = queued_car_;
                clear_form();
                if (alive && was_queued_car) close_holding_window();
                return;
            }
            messages::critical(this, kErrorTitle, result.message);
            return;
        }
        // The backend has the car: a copy of it waiting in the send queue is done.
        try {
            db::remove_queued_by_key(client_key);
        } catch (const std::exception& e) {
            logging::warning(QStringLiteral("[queue] a sent car stays in the local queue: %1")
                                 .arg(QString::fromUtf8(e.what())));
        }
        QString heram_text = core::json_text(result.value);
        if (heram_text.isEmpty()) heram_text = QStringLiteral("ثبت نشده");
        messages::information(this, QStringLiteral("موفق"),
                              QStringLiteral("پذیرش ثبت شد.\nشماره هرم: %1").arg(heram_text));
        Json saved = record;
        if (!core::json_is_blank(result.value)) saved["heram_number"] = result.value;
        const bool was_queued_car = queued_car_;
        clear_form();
        // Offered only now: emptying the form for the next car is no change of that car.
        offer_saved_sheet(saved);
        if (was_queued_car) {
            QPointer<ReceptionForm> alive(this);
            emit data_saved();
            if (alive) close_holding_window();
            return;
        }
    }

    // Whoever listens may close or even delete the dialog that holds this form.
    QPointer<ReceptionForm> alive(this);
    emit data_saved();
    if (alive && edit_mode) close_holding_window();
}

bool ReceptionForm::offer_local_save(const Json& record, const QString& transport_message) {
    const QString question = messages::clerk_text(transport_message) +
                             QStringLiteral("\n\nذخیره محلی و ارسال خودکار پس از برقراری ارتباط؟");
    if (messages::question(this, QStringLiteral("ارتباط با سرور برقرار نیست"), question,
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes)
        return false;
    try {
        db::queue_reception(client_key, record, Json::array());
    } catch (const std::exception& e) {
        messages::critical(this, kErrorTitle,
                           QStringLiteral("ذخیره محلی ممکن نشد؛ اطلاعات فرم دست نخورده است.\n%1")
                               .arg(QString::fromUtf8(e.what())));
        return false;
    }
    messages::information(this, QStringLiteral("ذخیره محلی"),
                          QStringLiteral("پذیرش در این رایانه نگه داشته شد و به محض برقراری ارتباط با سرور "
                                         "خودکار ارسال می‌شود."));
    emit queued_locally();
    return true;
}

void ReceptionForm::close_holding_window() {
    QWidget* holder = window();
    if (holder && holder != this) holder->close();
}

void ReceptionForm::cancel_action() {
    if (edit_mode) {
        close_holding_window();
        return;
    }
    clear_form();
}

void ReceptionForm::print_sheet() {
    messages::critical_on_error(this, QStringLiteral("خطای سیستم"), QString(), [this] {
        if (!edit_mode) {
            if (last_saved.is_object() && !last_saved.empty())
                sheet_printing::print_sheet(this, last_saved, {});
            return;
        }
        const Json id =
            reception_data.is_object() && reception_data.contains("id") ? reception_data["id"] : Json();
        // The statements as the backend keeps them now; a reception not yet stored has none.
        if (core::json_is_blank(id)) {
            sheet_printing::print_sheet(this, reception_data, {});
            return;
        }
        if (const auto statements = sheet_printing::statements_for_sheet(this, id))
            sheet_printing::print_sheet(this, reception_data, *statements);
    });
}

void ReceptionForm::offer_saved_sheet(const Json& saved) {
    last_saved = saved;
    QString heram = reception::text_of(saved, "heram_number").trimmed();
    if (heram.isEmpty()) heram = QStringLiteral("ثبت نشده");
    btn_print->setToolTip(QStringLiteral("چاپ برگه پذیرش هرم %1 - %2")
                              .arg(heram, reception::text_of(saved, "customer_name").trimmed()));
    btn_print->show();
}

void ReceptionForm::forget_saved_car() {
    if (edit_mode || last_saved.is_null()) return;
    last_saved = nullptr;
    btn_print->hide();
    btn_print->setToolTip(QString());
}

void ReceptionForm::clear_form() {
    // The next car is another car: it gets a key of its own, and the car saved before is
    // printed from the list.
    if (!edit_mode) {
        client_key = reception_queue::new_client_key();
        queued_car_ = false;
        forget_saved_car();
    }
    fresh_.restore();
    // After the toolbar's width entry went back: the canvas keeps its own starting pen.
    defect_canvas->reset();
    signature_pad->clear_signature();  // the next car's customer signs for it
    if (auto* scroll = findChild<QScrollArea*>()) scroll->verticalScrollBar()->setValue(0);
}
