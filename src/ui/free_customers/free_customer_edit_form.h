#pragma once
// The free-customer file as reception staff complete it: identification, intake data,
// customer profile, remarks, the twelve warning lights and the body damage on the car
// diagram. Opened modally with the full record; a successful save emits data_saved and
// closes the dialog as accepted.

#include <QDialog>
#include <memory>
#include <stdexcept>

#include "core/json.h"
#include "ui/reception/intake_form.h"

class CarDefectCanvas;
class FreeCustomerAPI;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

// A record that cannot be loaded (a light_<key> member that is not a whole number). The
// constructor lets it through so that the caller can report it; no dialog is shown.
class FreeCustomerLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FreeCustomerEditForm : public QDialog {
    Q_OBJECT
public:
    // `api` is the caller's client (it must outlive the form); without one the form makes its
    // own with the default settings. Throws FreeCustomerLoadError for a record it cannot load.
    explicit FreeCustomerEditForm(const Json& customer_data = Json::object(), QWidget* parent = nullptr,
                                  FreeCustomerAPI* api = nullptr);
    ~FreeCustomerEditForm() override;

    // The payload the save sends, in wire order.
    Json build_payload() const;
    // Whether the controls hold anything else than the file they were filled from.
    bool has_unsaved_changes() const;
    void save();

    // Selects the item whose text is exactly the value's text (an empty value takes
    // `default_value`), else the default's item, else leaves the combo as it is.
    static void _set_combo_value(QComboBox* combo, const Json& value, const QString& default_value);

    // Widgets, named as the product names them (for the view and for tests).
    QLineEdit* txt_heram = nullptr;
    QLineEdit* txt_vin = nullptr;
    QLineEdit* txt_name = nullptr;
    QComboBox* cmb_fuel = nullptr;
    QRadioButton* rb_service_normal = nullptr;
    QRadioButton* rb_service_first = nullptr;
    QButtonGroup* bg_service = nullptr;
    QLineEdit* txt_delivery_date = nullptr;
    QLineEdit* txt_price = nullptr;
    QComboBox* cmb_gender = nullptr;
    QComboBox* cmb_age = nullptr;
    QLineEdit* txt_mobile = nullptr;
    QComboBox* cmb_wheel = nullptr;
    QRadioButton* rb_car_normal = nullptr;
    QRadioButton* rb_car_kamin = nullptr;
    QRadioButton* rb_car_accident = nullptr;
    QRadioButton* rb_car_rescue = nullptr;
    QButtonGroup* bg_car_type = nullptr;
    QLineEdit* txt_delivery_time = nullptr;
    QComboBox* cmb_repair_type = nullptr;
    QComboBox* cmb_turn_type = nullptr;
    QComboBox* cmb_education = nullptr;
    QPlainTextEdit* txt_description = nullptr;
    // The twelve warning-light boxes in the record's light order, each found by its key.
    intake_form::LightBoxes light_checkboxes;
    CarDefectCanvas* defect_canvas = nullptr;
    QPushButton* btn_save = nullptr;
    QPushButton* btn_cancel = nullptr;

    const Json& customer_data() const { return customer_data_; }

    // The form for a file started at the desk: empty (loaded as an empty record), titled
    // "➕ ثبت مشتری آزاد جدید", and its save creates the file (create_customer) instead of
    // changing one.
    static std::unique_ptr<FreeCustomerEditForm> for_new_customer(QWidget* parent, FreeCustomerAPI* api);
    bool creating() const { return creating_; }

signals:
    void data_saved();

private:
    void build_ui();
    void _load_data();
    void _format_price_input(const QString& text);

    Json customer_data_;
    std::unique_ptr<FreeCustomerAPI> own_api_;
    FreeCustomerAPI* api = nullptr;
    bool formatting_price_ = false;
    bool creating_ = false;
    Json loaded_payload_;
};
