#pragma once
// Registering one stored reception on the manufacturer's portal: the reception, the robot's
// portal account and the statements come from the backend; a visible Chrome walks the
// portal's reception wizard (a person types the log-in captcha); the portal's tracking code
// goes back to the backend. The result is a status word with a screenshot path.
//
// The run is cut into pieces that a run over several cars can reuse with one browser and
// one log-in:
//   prepare_reception            the backend reads and checks, before any browser
//   open_reception_page,
//   log_in_if_needed             the portal page and its log-in, on a page
//   register_reception_on_page   one car's wizard on a logged-in page showing the reception page
//   submit_to_site               the single run: start, log in, one car, clean up
// Everything runs on the calling thread (its own browser and backend exchanges) and touches
// no widget.

#include <QString>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "core/json.h"
#include "services/api_client.h"
#include "services/portal/outcome.h"
#include "services/portal/page_helpers.h"
#include "services/portal/portal_login.h"
#include "services/portal/robot_stop.h"
#include "services/portal/wizard_stages.h"

namespace portal {

// SubmitResult (wizard_stages.h): (status word, screenshot path or none). Success is exactly
// "SUCCESS".

// The limits of the run's long waits. The defaults are the portal's; tests pass short ones.
struct SubmitLimits {
    int page_load_ms = 90000;      // the reception page's load event
    int captcha_ms = 120000;       // the person typing the captcha and confirming the log-in
    int lights_stage_ms = 300000;  // the warning-lights stage after the defects stage
    int result_alert_ms = 20000;   // the result alert after the final submit
    // Who hears the person's seconds left at the log-in's captcha (the desk's countdown).
    CaptchaWait on_captcha_wait;
};

// The reception's values as the wizard enters them. Each is the record value's text form,
// trimmed; a null, empty, zero or false value counts as absent (the empty text here) and
// takes the default where the wizard has one.
struct ReceptionValues {
    QString vin;
    QString car_kilometer;
    QString customer_name;  // default "مالک"
    QString mobile;         // normalised: the digits the portal's field takes
    QString heram_number;
    QString service_type;  // default "عادی"
    QString car_type;      // default "عادی"
    int fuel_level = 50;       // a whole number, 50 when absent or not one
    int wheel_condition = 75;  // a whole number, 75 when absent or not one
    QString delivery_date, delivery_time, estimated_price;
    QString repair_type, appointment_type, gender, education, age_range;
    QString description;  // default "خودرو از لحاظ ظاهری سالم است"
    Json car_defects;     // as the record carries it; null when absent
    Json customer_signature;  // the signature captured at the desk, as the record carries it
    std::array<bool, 12> lights{};  // the twelve warning lights, in their fixed order
};
ReceptionValues read_reception_values(const Json& record);

// (customer text, expert text) for each statement row, in the backend's order; the single
// default pair ("بازدید شود", "تایید شد") when there are no rows. A row that is not a record
// cannot be read: std::runtime_error.
std::vector<StatementPair> statement_pairs(const api::RecordList& rows);

// The final form's option values for the reception's choices (the radios, the fuel and tyre
// lists and the light boxes are the wizard's shared tables). An option value of "0" leaves
// the portal's list untouched.
QString repair_option(const QString& value);
QString appointment_option(const QString& value);
QString gender_option(const QString& value);
QString education_option(const QString& value);
QString age_option(const QString& value);

// What one car's wizard run needs, read and checked before any browser starts.
struct ReceptionJob {
    Json reception_id;
    QString site_username, site_password;
    ReceptionValues values;
    std::vector<StatementPair> statements;
};
struct PreparedReception {
    std::optional<ReceptionJob> job;  // set when the run can start
    SubmitResult early;               // otherwise the status: NOT_FOUND, NO_ROBOT_USER, ...
    // With EarlierTry::Refuse: ALREADY_REGISTERED's tracking code as the backend keeps it, or
    // UNCERTAIN's message (UNCERTAIN_MESSAGE) and its uncertain flag.
    RegistrationDetail detail;
    // The car as its record names it, whenever the record was read (for a list of results).
    QString vin, customer_name;
};
// What the preparation does with a reception whose backend record says it is registered or
// its last try uncertain: go on (the clerk's explicit yes, "--again"), or end early with
// ALREADY_REGISTERED / UNCERTAIN before anything else is read and before any browser.
enum class EarlierTry { RegisterAgain, Refuse };
// Logs the start, reads the reception, the robot account and the statements from the
// backend and checks them. Throws only for a statement row that is not a record.
PreparedReception prepare_reception(const Json& reception_id, EarlierTry earlier = EarlierTry::RegisterAgain);

// Opens the portal's reception page and waits for its load event. Driver errors reach the
// caller.
void open_reception_page(browser::Page* page, const SubmitLimits& limits = {});
// When the reception page shows the portal's log-in form: fills the robot's account, waits
// for the person to type the captcha and confirm, then saves the browser state into
// `storage_file` so that later runs start logged in. False when no form was shown. Driver
// errors (the captcha limit running out included) reach the caller.
bool log_in_if_needed(browser::Page* page, const QString& user, const QString& password,
                      const SubmitLimits& limits = {},
                      const QString& storage_file = QString::fromLatin1(STORAGE_FILE));


// One car's wizard, on a logged-in page that shows the reception page: chassis search, basic
// data, defects, warning lights, statements, signature, final form and the result alert; a
// confirmed registration is reported to the backend with its tracking code. Every error ends
// in its status word here. With a stop that was requested, a failure is a closed page.
SubmitResult register_reception_on_page(browser::Page* page, const ReceptionJob& job,
                                        const SubmitLimits& limits = {}, RobotStop* stop = nullptr,
                                        RegistrationDetail* detail = nullptr);

// What an error after the browser's start ends in: a closed page "FAILED_PAGE_CLOSED" (with
// the result screenshot when one was taken), anything else "FAILED" with an error screenshot.
// A run whose stop was requested ends as a closed page.
SubmitResult result_of_error(browser::Page* page, const Json& reception_id, std::exception_ptr error,
                             const std::optional<QString>& result_screenshot, RobotStop* stop);

// The whole registration of one reception in its own browser. Lets out only two errors: a
// statement row that is not a record, and the browser driver's own start-up failing.
SubmitResult submit_to_site(const Json& reception_id, RobotStop* stop = nullptr);
// `detail`, when given, receives the tracking code of a success (for the desk's success box),
// the portal's text or the error, and whether the ending is uncertain. `prepared`, when given,
// is the reception's preparation already done (a caller that looked at the record first): it
// is not read again, and Chrome starts after it rather than beside it.
SubmitResult submit_to_site(const Json& reception_id, RobotStop* stop, const SubmitLimits& limits,
                            const QString& storage_file = QString::fromLatin1(STORAGE_FILE),
                            RegistrationDetail* detail = nullptr,
                            const PreparedReception* prepared = nullptr);

}  // namespace portal
