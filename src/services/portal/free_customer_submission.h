#pragma once
// Registers one free customer's file on the manufacturer's portal: reads the file, the
// robot's portal account and the file's statements from the backend, starts a visible Chrome,
// logs in when the saved session is no longer valid (a person types the captcha; the session
// is then saved for later runs), and walks the reception wizard with retries where the portal
// is known to be slow: chassis search, basic data, body defects, warning lights, statements,
// signature page, final form, result alert. The outcome goes back to the backend (a success
// with its tracking code, a refusal with the portal's text, an uncertain ending as such).
//
// Runs entirely on the caller's thread (a worker thread: it blocks for minutes) with its own
// backend client and browser; it touches no widget.

#include <QString>
#include <optional>
#include <vector>

#include "core/json.h"
#include "services/portal/outcome.h"
#include "services/portal/portal_login.h"
#include "services/portal/wizard_stages.h"

namespace portal {

class RobotStop;

// (status, screenshot): "SUCCESS", "FAILED", "FAILED: {text}", "FAILED_NO_ALERT",
// "FAILED_PAGE_CLOSED", "NOT_FOUND", "NO_ROBOT_USER", "NO_SITE_CREDENTIALS", "EMPTY_VIN" or
// "NO_STATEMENTS" (the statements could not be read: nothing is sent without them);
// the screenshot is none before a browser was started, else a path or "". `stop` lets
// another thread end the run; a stopped run ends as a closed page does.
// `detail`, when given, receives the tracking code of a success, the portal's text and whether
// the ending is uncertain. `on_captcha_wait` hears the person's seconds left at the log-in.
SubmitResult submit_free_customer_to_site(const Json& free_customer_id, RobotStop* stop = nullptr,
                                          RegistrationDetail* detail = nullptr,
                                          const CaptchaWait& on_captcha_wait = {});

// The values the flow takes from a free-customer file, each rule in one place.
namespace free_customer {

// Text form, trimmed; null, empty, zero and false count as absent (empty text). With several
// keys, the first present one wins.
QString value_of(const Json& record, std::initializer_list<const char*> keys);
// The nearest of 25, 50, 75 and 100 to the value read as a whole number (`otherwise` when it
// is not one), as the portal's list option.
QString level_option_for(const Json& record, std::initializer_list<const char*> keys, long long otherwise);
// Lit when the value is not null and its text, trimmed and lower-cased, is "1", "true", "yes"
// or "on".
bool light_is_lit(const Json& value);
// The final form's option values; every list always gets one (each table has a default).
QString repair_option(const QString& value);
QString turn_option(const QString& value);
QString sex_option(const QString& value);
QString education_option(const QString& value);
QString age_option(const QString& value);
// The statement rows as portal rows: a record gives its two texts (skipped when both are
// empty; defaults for one empty), a text gives (text, "تایید شد"), anything else is skipped;
// no pair at all gives the single default pair.
std::vector<StatementPair> statement_pairs(const std::vector<Json>& rows);

}  // namespace free_customer

}  // namespace portal
