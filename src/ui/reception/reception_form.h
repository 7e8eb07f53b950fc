#pragma once
// The intake form of a vehicle reception: customer and vehicle data, fuel and tyres, service
// and vehicle category, delivery, the dashboard warning lights and the body damage drawn on
// the car diagram. It saves the reception to the backend.
//
// Two modes, fixed at construction:
//  - new mode (no record given): the main window's first tab; each save creates a reception
//    and then returns the whole form to a clean sheet for the next car;
//  - edit mode (a stored record given, even an empty one): lives in the reception list's
//    dialog; a save updates that reception and closes the dialog.

#include <QWidget>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "ui/reception/intake_form.h"
#include "ui/shell/form_style.h"
#include "ui/widgets/car_defect_canvas.h"
#include "ui/widgets/signature_pad.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class ReceptionForm : public QWidget {
    Q_OBJECT
public:
    explicit ReceptionForm(std::optional<Json> reception_data = std::nullopt, QWidget* parent = nullptr);

    // A copy of the record given at construction (an empty record when none was given).
    Json reception_data;
    const bool edit_mode;

    // Controls, by the names the rest of the desk knows them under.
    QLineEdit* heram_number = nullptr;
    QLineEdit* vin = nullptr;
    QLineEdit* customer_name = nullptr;
    QLineEdit* mobile = nullptr;
    QLineEdit* delivery_date = nullptr;
    QLineEdit* delivery_time = nullptr;
    QLineEdit* estimated_price = nullptr;
    // The odometer, "کیلومتر فعلی", grouped in threes as it is typed.
    QLineEdit* car_kilometer = nullptr;
    QComboBox* fuel = nullptr;
    QComboBox* wheels = nullptr;
    QComboBox* repair_type = nullptr;
    QComboBox* appointment_type = nullptr;
    QComboBox* gender = nullptr;
    QComboBox* education = nullptr;
    QComboBox* age_range = nullptr;
    QPlainTextEdit* description = nullptr;
    QLabel* lbl_description_count = nullptr;
    QButtonGroup* service_group = nullptr;
    QRadioButton* radio_service_adi = nullptr;
    QRadioButton* radio_service_avvalie = nullptr;
    QButtonGroup* car_type_group = nullptr;
    QRadioButton* radio_car_adi = nullptr;
    QRadioButton* radio_car_campaign = nullptr;
    QRadioButton* radio_car_tasadofi = nullptr;
    QRadioButton* radio_car_emdad = nullptr;
    QPushButton* btn_save = nullptr;
    QPushButton* btn_cancel = nullptr;
    // The twelve warning-light check boxes, in the record's light order.
    intake_form::LightBoxes light_checkboxes;
    CarDefectCanvas* defect_canvas = nullptr;
    DefectsGroup defects;
    // The customer's signature, kept with the reception as "customer_signature".
    SignaturePad* signature_pad = nullptr;
    SignatureGroup signature;
    // "🖨️ چاپ برگه پذیرش": shown in edit mode. In new mode it prints the car just saved, for
    // the customer to sign, and is there only while the form stays blank after that save: the
    // first thing of another car put into the form (a field, a choice, a light, a stroke, a
    // signature) or "🔄 پاک کردن فرم" takes it away, and that car is printed from the list.
    QPushButton* btn_print = nullptr;
    // New mode: the car just saved, as it was sent (with the heram number the backend gave
    // it), while the print button offers its sheet; null otherwise.
    Json last_saved;

    // New mode: the key the backend knows this car by, made when the form opened and made anew
    // for each next car. Every save carries it, so a save whose reply was lost, or a car sent
    // later from the send queue, is stored once. Empty in edit mode.
    QString client_key;

    // New mode: the form takes a car from the send queue to be fixed (its record and its key);
    // a save sends it under that key and, once the backend has it, closes the holding window.
    void open_queued(const QString& key, const Json& record);

    // Fills the controls from reception_data.
    void load_data();
    // A complete reception record from the controls, in the record's key order.
    Json _build_reception_data_dict() const;
    // True when the form may be saved; otherwise warns and puts the focus into the field.
    bool validate_form();
    // Edit mode, or a car taken from the send queue: whether the controls hold anything else
    // than the reception they were filled from (a change typed, chosen or drawn and not
    // saved). A fresh new-mode form: false.
    bool has_unsaved_changes() const;
    // Puts the focus into the form's first field, scrolled into view.
    void focus_first_field();

public slots:
    void save();
    void cancel_action();
    // Returns every control to what a freshly opened form holds: fields, choices, radio
    // buttons, lights, the drawing with nothing left to undo, and the pen.
    void clear_form();
    // The sheet of the stored reception (edit mode) or of the one saved last (new mode).
    void print_sheet();

signals:
    // After every successful save, in both modes.
    void data_saved();
    // New mode: the car went into the send queue instead (the backend did not answer).
    void queued_locally();

private:
    intake_form::FreshState fresh_;
    bool grouping_mileage_ = false;
    void build_ui();
    void close_holding_window();
    void save_steps();
    // New mode: the print button offers the sheet of `saved`, named in its tooltip.
    void offer_saved_sheet(const Json& saved);
    // New mode: the form holds another car now (or none): the saved one is no longer offered.
    void forget_saved_car();
    // New mode, after a save that got no answer: offers to keep the car in the send queue.
    // True when it was queued (the form is then cleared as after a save).
    bool offer_local_save(const Json& record, const QString& transport_message);

    bool queued_car_ = false;
    // Edit mode or a queued car: the record the controls gave right after they were filled
    // (null when one of its values cannot be read back).
    Json loaded_record_;
    void note_loaded_record();
};

class QDialog;
// Holds `form` in `dialog` as the form's own window: no frame around it (the dialog in the
// form's palette), and Esc closes it after asking when the form holds unsaved changes.
void hold_in_dialog(QDialog& dialog, ReceptionForm* form);
