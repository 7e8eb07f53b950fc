#pragma once
// The portal's log-in, once for the three robot flows (a reception, a free customer, the
// parts history): the robot enters the account, a person types the captcha in the visible
// window and confirms, the robot waits for the portal to let it in and keeps the session in
// the browser state file. The flows differ in how they see that a log-in is needed, how they
// enter the account and what they say; those differences are the LoginStyle of each flow.
//
// A mistyped captcha is recovered from: when the portal answers the log-in with the form
// again (its message, the password field emptied), the robot says what the portal said,
// enters the user name and password again (never the captcha), puts the caret in the captcha
// field and goes on waiting for the person within the same overall limit.

#include <QString>
#include <functional>

#include "browser/browser.h"
#include "core/json.h"
#include "services/portal/page_helpers.h"

namespace portal {

// The robot's portal account as the backend hands it out: the trimmed texts of
// "site_username" and "site_password" ("" for a missing, null or false member).
struct RobotCredentials {
    QString user, password;
    bool complete() const { return !user.isEmpty() && !password.isEmpty(); }
};
RobotCredentials credentials_of(const Json& account);

// What differs between the flows' log-ins.
struct LoginStyle {
    QString user_field, password_field;  // selectors (lists of alternatives allowed)
    QString captcha_field;
    // How a flow sees that it must log in:
    //   FormShown      the user-name field is there and visible now (the reception flow);
    //   FormWithin     the user-name field becomes visible within `detect_ms` (the history);
    //   SessionWithin  the chassis field (`done_selector`) becomes visible within `detect_ms`
    //                  means the saved session still holds (the free-customer flow), else the
    //                  form is looked for, with one reload after clearing the cookies.
    enum class Detect { FormShown, FormWithin, SessionWithin } detect = Detect::FormShown;
    int detect_ms = 0;
    // Fill: the fields are emptied by script and filled at once. Type: each field is clicked,
    // cleared and typed key by key (35 ms), left with Tab, read back and filled when it
    // differs.
    enum class Entry { Fill, Type } entry = Entry::Fill;
    // The sign that the portal let the robot in: the user-name field hidden, or the chassis
    // field visible.
    QString done_selector;
    browser::ElementState done_state = browser::ElementState::Hidden;
    // What the flow says at each step; empty texts are not said.
    QString form_seen;        // %1: the user name
    QString ask_person;       // the request to type the captcha
    QString saved;            // after the browser state was written
    QString not_saved;        // when it could not be written
    QString session_valid;    // no log-in needed
    bool wait_after = false;  // wait_after_postback once logged in
};
LoginStyle reception_login_style();
LoginStyle free_customer_login_style();
LoginStyle history_login_style();

// Where a flow's words go: the robot log (INFO) unless the flow passes its own.
using Say = std::function<void(const QString&)>;

// Who hears how long the person still has at the captcha: the whole seconds left while the
// robot waits (again each time the number changes), then -1 once the wait is over, however
// it ended (logged in, the limit run out, the window closed, a stop). Called on the run's
// thread.
using CaptchaWait = std::function<void(int seconds_left)>;
// What the desk and the command line show meanwhile (N in Persian digits): the countdown text
// of the log-in, "⌨️ … N ثانیه باقی است".
QString captcha_countdown_text(int seconds_left);

// Logs in when the style says it is needed: enters the account, waits for the person within
// `captcha_ms` (recovering from a mistyped captcha), then saves the browser state into
// `storage_file`. False when no log-in was needed. Driver errors reach the caller; the limit
// running out is a browser::TimeoutError that names the whole limit.
bool log_in_to_portal(browser::Page* page, const RobotCredentials& account, const LoginStyle& style,
                      int captcha_ms, const QString& storage_file = QString::fromLatin1(STORAGE_FILE),
                      const Say& say = {}, const CaptchaWait& on_captcha_wait = {});

// The same with the account asked for only when a log-in is needed (the history analysis
// reads it from the backend then). An account that is not complete is not entered: the person
// types everything.
bool log_in_to_portal(browser::Page* page, const std::function<RobotCredentials()>& account,
                      const LoginStyle& style, int captcha_ms, const QString& storage_file, const Say& say,
                      const CaptchaWait& on_captcha_wait = {});

// The words of the portal's answer when it shows the log-in form again after a log-in: its
// message (or its latest alert), when the password field is empty on a log-in form that is
// either a new page or carries a message. None while the person is still at it.
std::optional<QString> login_refused(browser::Page* page, const LoginStyle& style);

}  // namespace portal
