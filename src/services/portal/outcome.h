#pragma once
// How a robot run's ending becomes what the desk is told, once for every flow:
//   - the portal's result box after the final submit, recognised in every markup the portal
//     uses (the old SweetAlert, SweetAlert2, and the browser's own alert);
//   - an error after the browser's start as a status word with its screenshot;
//   - an ending after the final submit that says neither yes nor no: uncertain;
//   - each status word as a Persian sentence for the clerk.

#include <QString>
#include <exception>
#include <optional>

#include "browser/browser.h"
#include "core/json.h"
#include "services/portal/wizard_stages.h"

namespace portal {

class RobotStop;

// ---- the result box
// What the portal's result box said.
struct ResultAlert {
    QString heading;    // ".sweet-alert h2" / ".swal2-title"; "" for a browser alert
    QString paragraph;  // ".sweet-alert p" / ".swal2-html-container"; a browser alert's text
    QString text;       // every visible text part joined with blanks, in their fixed order
    bool browser_alert = false;
    // The tracking code: the heading, else the paragraph.
    QString tracking_code() const { return heading.isEmpty() ? paragraph : heading; }
};
// Waits up to `timeout_ms` for a result box (any of its markups visible, or a browser alert
// that came after forget_portal_alerts) and reads it. browser::TimeoutError when none came;
// other driver errors reach the caller.
ResultAlert wait_for_result_alert(browser::Page* page, int timeout_ms);
// The success phrases of the free-customer flow: any one of them in the text is a success,
// unless the text also says no (an outright refusal such as "عدم موفقیت", or a negative verb
// such as "نشد", "نگردید", "نبود", "نیست", "نمی‌شود", or a word of error such as "خطا" or
// "نامعتبر", however it is written).
bool has_success_phrase(const QString& text);
// Whether the text speaks of success at all (any success phrase, in Persian or Arabic letter
// forms, outside an outright refusal), whether or not something in it says no.
bool mentions_success(const QString& text);
// Whether the text says no: an outright refusal, a negative verb or a word of error.
bool says_no(const QString& text);
// Whether a result box's text can be read at all: it holds a word (not only digits, signs or
// nothing). A box that cannot be read leaves the ending open.
bool is_readable_result(const QString& text);
// The portal's refusal of a car it already has ("شماره شاسی قبلاً پذیرش شده است", "قبلا ثبت
// شده"): the car is on the portal, but perhaps not from this run. It holds the success phrase
// "پذیرش شد", and yet it is no success.
bool says_already_registered(const QString& text);

// What the result box's text says, read by one rule for both registration flows: the flow's
// own success test (the reception flow's one phrase, or any success phrase of the
// free-customer flow), except that "already registered" is neither a success nor a refusal,
// and neither is a text that speaks of success without passing the flow's test (success in
// other words, or a success word beside a "no"): Unclear.
enum class SuccessRule { ReceptionPhrase, FreeCustomerPhrases };
enum class ResultReading { Success, Refusal, AlreadyRegistered, Unclear };
ResultReading read_result_text(const QString& text, SuccessRule rule);

// Whether a registration's ending leaves it open whether the car is on the portal: once the
// final submit was posted, anything but a result box read as a success or as a plain refusal
// (`reading` is none when the run ended otherwise: no box, a box without readable text, an
// error). Before the final submit nothing can have been registered: never uncertain.
// The one rule both flows set RegistrationDetail::uncertain by.
bool is_uncertain_ending(bool submitted, const std::optional<ResultReading>& reading);

// A wait cut into short slices ran out: its error told with the whole limit.
browser::TimeoutError with_whole_limit(const browser::TimeoutError& last_slice, int limit_ms);

// ---- errors
// The text of an error, for a message to the person or the backend.
QString error_message(std::exception_ptr error);

// What differs between the flows when an error ends a run.
struct ErrorWords {
    QString closed_line;  // "%1": the error
    QString failed_line;  // "%1": the id, "%2": the error
    QString shot_suffix;  // the error screenshot's suffix
    bool word_with_text;  // "FAILED: {message}" rather than "FAILED"
    bool empty_path;      // "" rather than none when no screenshot exists, and the earlier
                          // screenshot when the error's own could not be taken
};
ErrorWords reception_error_words();
ErrorWords free_customer_error_words();

// An error after the browser's start: a closed page (or a run whose stop was requested)
// "FAILED_PAGE_CLOSED" with the screenshot already taken; anything else "FAILED" (or
// "FAILED: {message}") with an error screenshot when the page is still there. `message`,
// when given, receives the error's text with the portal's latest alert.
SubmitResult outcome_of_error(browser::Page* page, const Json& record_id, std::exception_ptr error,
                              const std::optional<QString>& shot, RobotStop* stop, const ErrorWords& words,
                              QString* message = nullptr);

// The portal's own message in an error that ended a run: its error page's title; "" for any
// other error.
QString portal_text_of_error(std::exception_ptr error);

// What a registration learnt besides its status word (both registration flows).
struct RegistrationDetail {
    QString tracking_code;  // on success: the code sent to the backend
    QString message;        // the result alert's text, or the error that ended the run
    // The portal's own words about a registration it did not confirm: the result box's text,
    // or the message of its error page. Empty when the portal said nothing of the kind (a
    // success, a time-out, a closed window, an early end).
    QString portal_text;
    // The final submit was posted but the portal's answer could not be read (no result box,
    // a closed page, a time-out, Chrome gone): the car may be registered. The backend has
    // been told so (marked failed with UNCERTAIN_MESSAGE and "uncertain": true).
    bool uncertain = false;
};

// ---- uncertain endings
// Once the final submit has been posted, an ending that is neither a recognised success nor a
// recognised refusal may well have registered the car: the backend is told so with this
// message and "uncertain": true, and nobody registers it again without looking on the portal.
inline const QString UNCERTAIN_MESSAGE =
    QStringLiteral("نتیجه نامعلوم — پیش از ثبت دوباره در سایت بررسی شود");
// The words of a registration not started because of the backend's record: registered
// already, or its last try uncertain.
inline const QString ALREADY_REGISTERED = QStringLiteral("ALREADY_REGISTERED");
inline const QString UNCERTAIN_STATUS = QStringLiteral("UNCERTAIN");
// The statements of the record could not be read from the backend: the run ends before the portal.
inline const QString NO_STATEMENTS_STATUS = QStringLiteral("NO_STATEMENTS");
// What the clerk must know of such a car before sending it again.
inline const QString MAY_BE_REGISTERED =
    QStringLiteral("ممکن است خودرو هم‌اکنون در سایت ثبت شده باشد.");
// The lead of the box after an uncertain ending, above the box's own report of the status:
// the result is unknown, the car may be registered, look on the portal before sending it again.
QString uncertain_ending_lead();
// The title of that box.
inline const QString UNCERTAIN_TITLE = QStringLiteral("نتیجه نامعلوم");
// The lead of the question before registering a car whose last try ended uncertain: the car
// may be registered, when the robot last tried (`last_try`), look first; the question's own
// lines (the car) follow it.
QString uncertain_question_lead(const QString& last_try);

// Where a backend record (a reception, a free-customer file) stands on the portal:
// "portal_status" "success" is registered; "uncertain", or a failure whose "error_message" is
// UNCERTAIN_MESSAGE (a backend that does not keep the member), is uncertain; anything else is
// still to be registered.
enum class RegistrationState { NotRegistered, Registered, Uncertain };
RegistrationState registration_state(const Json& record);

// ---- the clerk's words
// The Persian sentence for a status word of any robot flow ("SUCCESS", "FAILED",
// "FAILED: {text}", "FAILED_NO_ALERT", "FAILED_PAGE_CLOSED", "NOT_FOUND", "NO_ROBOT_USER",
// "NO_SITE_CREDENTIALS", "EMPTY_VIN", "NO_STATEMENTS", "NOT_TRIED", "ALREADY_REGISTERED", "UNCERTAIN"); for
// "FAILED: {text}" the portal's text follows the sentence once. A word without a sentence
// gives "" (callers then show the word alone). With `uncertain` (RegistrationDetail::uncertain),
// a "FAILED" word is told as an answer of the portal that said neither yes nor no or could not
// be read, never as a refusal (the portal's text does not follow it).
QString status_sentence(const QString& status, bool uncertain = false);
// The words status_sentence knows, for tests and for the desk's legends.
const QStringList& status_words();
// "{sentence}\n({word})" for a box: the sentence first, the word for whoever supports the desk.
QString status_for_clerk(const QString& status, bool uncertain = false);

// A box's report of a status: status_for_clerk, then the portal's own words (portal_text),
// once, under it ("\n\nپیام سایت:\n{text}"). A "FAILED: {text}" word whose text holds the
// portal's words gives the refusal's sentence alone above them. Without the portal's words, the
// text of a "FAILED: {text}" word is the robot's own error: "\n\nجزئیات خطا:\n{text}".
// With `uncertain`, the sentence of a "FAILED" word is the uncertain one (status_sentence).
QString status_report(const QString& status, const QString& portal_text, bool uncertain = false);

// The box after a registration that did not succeed, as every view shows it: an uncertain
// ending under UNCERTAIN_TITLE, its lead first; anything else under the view's own
// `refusal_title`. Then `label` (the view's words before the status), the status report, and
// `tail` (the view's screenshot line, if any).
struct ClerkBox {
    QString title;
    QString text;
};
ClerkBox unsuccessful_registration_box(const QString& status, const RegistrationDetail& detail,
                                       const QString& refusal_title, const QString& label,
                                       const QString& tail = QString());

// The tracking code under a success box's sentence ("\n\nکد رهگیری: {code}"), exactly as the
// portal gave it (the clerk may look it up there); nothing when there is none.
QString tracking_code_line(const QString& tracking_code);

// A driver error as the clerk reads it: a Persian lead sentence, then the technical detail on
// its own line (a time-out, a closed window, anything else).
QString clerk_text_of_error(const std::exception& e);

}  // namespace portal
