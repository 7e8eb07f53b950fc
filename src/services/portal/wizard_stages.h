#pragma once
// What the two portal registrations (a reception, a free customer) share on the portal's
// reception wizard: the option tables that are the same for both, the basic-data stage once
// its values are chosen, the statements stage and the signature page. (The browser of a run
// and its end are PortalBrowser's, in page_helpers.) Each flow keeps its own value rules
// (defaults, lookups, retries, log lines of its own) and calls these for the steps that are
// the same.

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "core/json.h"
#include "services/portal/page_helpers.h"
#include "services/portal/postbacks.h"

namespace portal {

// The outcome word of a registration and the screenshot that goes with it: none before a
// browser was started; after that a path, or "" (free customers) / none (receptions) when
// no picture was taken.
using SubmitResult = std::pair<QString, std::optional<QString>>;

// The element prefix of the reception wizard's server controls.
inline constexpr const char* CONTROL_PREFIX = "#ctl00_ContentPlaceHolder1_";

// ---- tables shared by both flows
// The service-type radio button for a value ("عادی", "اولیه"; anything else: "عادی").
QString service_type_radio(const QString& value);
// The car-type radio button ("عادی", "تصادفی", "امداد"; anything else: "عادی").
QString car_type_radio(const QString& value);
// The fuel and tyre lists' option for a level of 25, 50, 75 or 100; `otherwise` for any other.
QString level_option(long long level, const QString& otherwise);
inline const QString FUEL_SELECT = QStringLiteral("#ctl00_ContentPlaceHolder1_DDL_VaziatSookht");
inline const QString TYRE_SELECT = QStringLiteral("#ctl00_ContentPlaceHolder1_DDL_VaziatCharkhha");

// The warning lights in their order: the record's key and its check box on the lights stage.
struct LightBox {
    const char* key;
    const char* suffix;
};
const std::vector<LightBox>& light_boxes();
// "#ctl00_ContentPlaceHolder1_{suffix}".
QString light_selector(const LightBox& light);

// The final form's lists, in the order the flows set them.
inline const QString REPAIR_SELECT = QStringLiteral("#ctl00_ContentPlaceHolder1_DDL_KindOfRep");
inline const QString TURN_SELECT = QStringLiteral("#ctl00_ContentPlaceHolder1_DDL_TurnType");
inline const QString SEX_SELECT = QStringLiteral("#ctl00_ContentPlaceHolder1_DDL_Sex");
inline const QString EDUCATION_SELECT = QStringLiteral("#ctl00_ContentPlaceHolder1_DDL_Education");
inline const QString AGE_SELECT = QStringLiteral("#ctl00_ContentPlaceHolder1_DDL_Age");

// ---- the basic-data stage
struct BasicData {
    QString customer_name;  // the person who brings the car
    QString mobile;         // normalised; empty: left untouched
    QString heram_number;   // empty: left untouched
    QString mileage;        // typed key by key; empty: left untouched
    QString service_radio;  // selectors of the chosen radio buttons
    QString car_radio;
    QString fuel_option;  // option values of the fuel and tyre lists
    QString tyre_option;
};
// Waits for the name field, sets the stage's lists first (their AutoPostBack may render the
// stage again), then fills its fields and radios; every value set goes into `kept`. The
// read-back and the stage's own submit are left to the flow.
void fill_basic_data(browser::Page* page, const BasicData& data, StageValues& kept);
// Sets the list (select_dropdown) and keeps it for the read-back when it was set.
void select_kept(browser::Page* page, StageValues& kept, const QString& selector, const QString& option);
// Ticks the box (check_checkbox) and keeps it for the read-back.
void check_kept(browser::Page* page, StageValues& kept, const QString& selector);

// ---- the defects stage
// Keeps the drawn canvas for the read-back (drawn again when a postback cleared it).
void keep_drawing(browser::Page* page, StageValues& kept, const Json& defects);

// ---- statements and signature
using StatementPair = std::pair<QString, QString>;  // (customer's words, expert's comment)
// Adds one portal row per pair (the add button is pressed before each row, the first too)
// and fills it, reads the rows back, then sends the statements. `log_send` writes the line before sending.
void enter_statements(browser::Page* page, const std::vector<StatementPair>& pairs, bool log_send);
// Passes the signature page; with a captured signature (strokes, or their JSON text) it is
// drawn on the page's signature canvas first, without one the canvas stays blank.
void pass_signature_page(browser::Page* page, bool log_line, const Json& signature = Json());

// Fills the field when the value is not empty.
void fill_if_given(browser::Page* page, const QString& selector, const QString& value);

// True when the selector matches and its first match is visible now.
bool first_visible(browser::Page* page, const QString& selector);

}  // namespace portal
