#pragma once
// The parts the two intake forms (the reception form and the free-customer edit form) build
// alike: the scrolling page, the two-column file-data group, the warning-light tiles, and the
// action row at the foot. Each form keeps its own member names and its own behaviour; only
// the building lives here once.

#include <QString>
#include <array>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class QScrollArea;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;
class QObject;
class QWidget;

namespace intake_form {

// The twelve warning-light check boxes, in the record's light order.
class LightBoxes : public std::vector<std::pair<std::string, QCheckBox*>> {
public:
    // The box of a light key; null for a key that is not a light.
    QCheckBox* value(const QString& key) const;
};

// The host's outer layout (no margins, no spacing) holding one resizable, frameless scroll
// area without a horizontal bar, whose widget is the "form_container" returned with its
// vertical layout (spacing 8, margins 14, 8, 14, 8). `foot` is where the action row goes: the
// container's layout, or, for a form that is a dialog's content (`pinned_foot`), a row under
// the scroll area that stays in sight however far the page is scrolled and however short the
// screen is.
struct Page {
    QWidget* container = nullptr;
    QVBoxLayout* layout = nullptr;
    QVBoxLayout* foot = nullptr;
    QScrollArea* scroll = nullptr;
};
Page build_page(QWidget* host, bool pinned_foot = false);
// Once the page is filled: a page with a pinned foot keeps the dialog at least as wide as the
// page's content.
void keep_page_width(const Page& page);
// Once the page is filled: the wheel over a choice box that has not the focus scrolls the page
// and leaves the choice alone (a choice is changed by the wheel only once the clerk clicked or
// tabbed into it).
void wheel_scrolls_page(const Page& page);

// The controls of the file-data group, as the form names them.
struct FileFields {
    QLineEdit* heram = nullptr;
    QLineEdit* vin = nullptr;
    QLineEdit* name = nullptr;
    QComboBox* fuel = nullptr;
    QButtonGroup* service_group = nullptr;
    QRadioButton* service_normal = nullptr;
    QRadioButton* service_first = nullptr;
    QLineEdit* delivery_date = nullptr;
    QLineEdit* price = nullptr;
    QComboBox* gender = nullptr;
    QComboBox* age = nullptr;
    QLineEdit* mobile = nullptr;
    QComboBox* wheels = nullptr;
    QButtonGroup* car_type_group = nullptr;
    QRadioButton* car_normal = nullptr;
    QRadioButton* car_campaign = nullptr;
    QRadioButton* car_accident = nullptr;
    QRadioButton* car_rescue = nullptr;
    QLineEdit* delivery_time = nullptr;
    QComboBox* repair_type = nullptr;
    QComboBox* appointment_type = nullptr;
    QComboBox* education = nullptr;
    QLineEdit* mileage = nullptr;  // only with FileGroupOptions::mileage_field
    QPlainTextEdit* description = nullptr;
    // Below the description: how many characters of the backend's limit it holds, shown only
    // near the limit, in red beyond it.
    QLabel* description_count = nullptr;
};

// What differs between the two forms in that group: the price field's placeholder, and
// whether it takes only whole numbers up to 999999999 (the other form groups it live).
struct FileGroupOptions {
    QString price_placeholder;
    bool price_validator = false;
    // The reception form records the odometer ("کیلومتر فعلی:", last in the second column).
    bool mileage_field = false;
};

// The group "📋 اطلاعات پرونده و مشخصات پذیرش": two form columns 20 px apart (the first at
// the right), then the description row across the width. The radio groups belong to `owner`.
QGroupBox* build_file_group(QWidget* parent, QWidget* owner, const FileGroupOptions& options,
                            FileFields& out);

// The group of the twelve warning-light tiles, six to a row in the record's order.
QGroupBox* build_lights_group(QWidget* parent, LightBoxes& out);

// The combo rule of a stored value, the same on both forms: the value's plain text (null gives
// ""), or `fallback` when that is empty; the entry of exactly that text (letter case counts),
// else the fallback's entry when the fallback is not empty, else the combo stays as it is.
void set_combo_value(QComboBox* combo, const QString& value_text, const QString& fallback);

// How a field's digits are read when the form saves: as text whose digits become Latin ones
// (mobile, date, hour), or as one whole number, group separators allowed (heram, price).
enum class Reading { Digits, WholeNumber };
struct ReadableField {
    QLineEdit* field;
    Reading reading;
};

// The name a field carries on its form: its row's label without the colon ("تاریخ تحویل").
QString field_name(QWidget* field);

// Scrolls the form's page so that the field is in view and puts the focus into it.
void show_field(QWidget* field);

// Checks the fields in order; the first whose text cannot be read by value (a digit of another
// script, a superscript, a number that is no number) is named in a warning, shown and focused,
// and the answer is false. Nothing the clerk typed is dropped without a word.
bool fields_readable(QWidget* form, std::initializer_list<ReadableField> fields);

// Rewrites the field's text as its digits (of the three scripts) in Latin digits grouped in
// threes ("12,500"), keeping the cursor after the same digit; a text without digits empties
// the field. `busy` is the caller's guard against the change this makes itself.
void regroup_digits(QLineEdit* field, const QString& text, bool& busy);

// The number of characters of a text as the backend counts them (code points).
int text_length(const QString& text);

// Checks the texts against the backend's limit; the first that is longer is named with the
// limit ("توضیحات حداکثر ۸۰۰۰ نویسه است"), shown and focused, and the answer is false.
bool texts_within_limit(QWidget* form, std::initializer_list<QWidget*> fields);

// The delivery date must be a day of the Jalali calendar (year/month/day, the month 1-12, the
// day within that month of that year) and the hour one of the clock (0-23, optionally with
// minutes "14:30"); an empty field passes. The first that is not is named in a warning,
// shown and focused, and the answer is false.
bool delivery_valid(QWidget* form, QLineEdit* date, QLineEdit* time);

// A chassis number as the desk keeps it: trimmed, digits of the three scripts as Latin ones,
// Latin letters in upper case.
QString folded_vin(const QString& typed);

// Puts the folded chassis number into the field; when it is not 17 Latin letters and digits,
// asks "شماره شاسی ۱۷ کاراکتر نیست؛ ذخیره شود؟" with No as the default. False when the clerk
// does not say Yes (the focus is then in the field).
bool vin_confirmed(QWidget* form, QLineEdit* vin);

// What every control of a form holds when the form has just been built: the texts of its
// line edits and text boxes, the entry of each combo box, the checks of its radio buttons
// and check boxes. A form notes it once, at the end of building, and returns to exactly that
// for the next car, so nothing of the car before (a light, a choice, a remark) is carried on.
class FreshState {
public:
    void capture(QWidget* root);
    void restore() const;
    // Calls `changed` whenever one of the noted controls changes: a text typed or set, another
    // entry chosen, a check given or taken. The connections live as long as `context`.
    void watch(QObject* context, const std::function<void()>& changed) const;

private:
    std::vector<std::pair<QLineEdit*, QString>> lines_;
    std::vector<std::pair<QPlainTextEdit*, QString>> texts_;
    std::vector<std::pair<QComboBox*, int>> combos_;
    std::vector<std::pair<QAbstractButton*, bool>> checks_;
};

// The foot row: a stretch, then the save and the cancel button with their sizes, pointing
// hand cursor and the shared styles.
QHBoxLayout* build_action_row(QPushButton* save, QPushButton* cancel);

}  // namespace intake_form
