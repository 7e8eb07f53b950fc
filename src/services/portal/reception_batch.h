#pragma once
// Registering several stored receptions on the portal in one run: one Chrome, one context and
// one tab for all of them, the portal log-in (and its captcha) once at the start, then each
// car's wizard from the reception page, exactly as a single registration does it. One car's
// failure does not end the run: its screenshot is taken, the reception page is opened afresh
// and the next car goes. A closed window or an ended Chrome ends the run; the cars not yet
// done are reported as not tried. Successes reach the backend with their tracking code,
// failures with their status word and the portal's text, so that both the desk and the
// backend know which cars need a person.

#include <QString>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

#include "core/json.h"
#include "services/portal/reception_submission.h"
#include "services/portal/robot_stop.h"

namespace portal {

// The status of a car that the run did not reach.
inline const QString NOT_TRIED = QStringLiteral("NOT_TRIED");

struct BatchItemResult {
    Json reception_id;
    QString vin, customer_name;
    QString status;  // a status word of the single run, or "NOT_TRIED"
    std::optional<QString> screenshot;
    QString tracking_code;  // on SUCCESS
    QString message;        // the portal's text / the error, on failure
    bool uncertain = false;  // the final submit was posted, its answer unread (RegistrationDetail)
};

// Whether the run sent nothing of this car to the portal: not reached (NOT_TRIED), or left out
// for its record's sake (ALREADY_REGISTERED, UNCERTAIN).
bool not_sent(const BatchItemResult& r);

struct BatchCallbacks {
    std::function<void(int index, int total, const QString& vin)> starting;  // before each car
    std::function<void(const BatchItemResult&)> finished;                   // after each car
    CaptchaWait captcha_wait;  // while the log-in waits for the person (SubmitLimits)
};

// One browser, one log-in at most, each car from the reception page. Runs on the calling
// thread; callbacks are called on it. `stop_after_current` (may be null) ends the batch after
// the car in progress (the rest NOT_TRIED); `stop` ends it at once (closed page). The result
// holds one entry per id, in the order given; `finished` has been called for every car the
// run reached, not for those it did not. Lets no error out. A car whose record says
// registered or uncertain when its turn comes (another desk may have sent it since the list
// was read) is not entered (ALREADY_REGISTERED with the backend's tracking code, or
// UNCERTAIN), and the backend is told nothing of it; EarlierTry::RegisterAgain (a person's
// explicit "again") enters it anyway.
std::vector<BatchItemResult> submit_batch_to_site(
    const std::vector<Json>& reception_ids, RobotStop* stop, std::atomic<bool>* stop_after_current,
    const BatchCallbacks& callbacks, const SubmitLimits& limits = {},
    const QString& storage_file = QString::fromLatin1(STORAGE_FILE), EarlierTry earlier = EarlierTry::Refuse);

// The ids of the records a backend list gives (their "id"), in the list's order; rows without
// one are left out.
std::vector<Json> reception_ids_of(const api::RecordList& rows);

// What a batch over the backend's pending list registers: the ids of the rows neither
// registered nor uncertain (an uncertain one takes a person's explicit yes, one by one), and
// how many uncertain ones were left out.
struct PendingForBatch {
    std::vector<Json> ids;
    int uncertain = 0;
};
PendingForBatch pending_for_batch(const api::RecordList& rows);

}  // namespace portal
