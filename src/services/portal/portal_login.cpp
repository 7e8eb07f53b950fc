#include "services/portal/portal_login.h"

#include <QDeadlineTimer>
#include <algorithm>

#include "browser/errors.h"
#include "core/log.h"
#include "core/text.h"
#include "services/portal/outcome.h"

namespace portal {

namespace {

using browser::ElementState;

const QString RECEPTION_USER = QStringLiteral("#ctl00_ContentPlaceHolder1_Login1_txtUserID");
const QString RECEPTION_PASSWORD = QStringLiteral("#ctl00_ContentPlaceHolder1_Login1_txtPassword");
const QString CAPTCHA_FIELD = QStringLiteral(
    "#ctl00_ContentPlaceHolder1_Login1_txtCaptcha, input[id*='Login1_txtCaptcha'], input[id*='txtCaptcha'], "
    "input[name*='Captcha'], input[id*='Captcha']");
// Where the portal writes why it refused a log-in.
const QString LOGIN_MESSAGE = QStringLiteral(
    "#ctl00_ContentPlaceHolder1_Login1_lblMessage, [id*='Login1_lblMessage'], [id*='Login1_FailureText'], "
    "[id*='lblMessage'], .validation-summary-errors");
const QString CHASSIS_FIELD = QStringLiteral(
    "#ctl00_ContentPlaceHolder1_txtShomareShasi, input[id*='txtShomareShasi'], "
    "input[name*='txtShomareShasi']");

// How often the wait for the person looks whether the portal refused the log-in.
constexpr int kLookEveryMs = 500;

void say_it(const Say& say, const QString& text) {
    if (text.isEmpty()) return;
    if (say)
        say(text);
    else
        logging::info(text);
}

// The log-in document the robot filled carries a mark; a document without it is the
// portal's new answer.
void mark_login_document(browser::Page* page) {
    page->evaluate(QStringLiteral("window.__velmaranLoginFilled = true"));
}

void clear_fields_by_script(browser::Page* page, const LoginStyle& style) {
    Json selectors = Json::array({style.user_field.toStdString(), style.password_field.toStdString()});
    page->evaluate_function(
        QStringLiteral("sels => { for (const s of sels) { const e = document.querySelector(s); "
                       "if (e) { e.value = ''; e.dispatchEvent(new Event('input', "
                       "{ bubbles: true })); } } return true; }"),
        selectors, ELEMENT_TIMEOUT);
}

// Clicks a field, clears it, types into it key by key and leaves it with Tab.
void type_credential(browser::Page* page, const QString& selector, const QString& text) {
    page->wait_for_selector(selector, ElementState::Visible, 10000);
    page->scroll_into_view(selector, ELEMENT_TIMEOUT);
    browser::ClickOptions o;
    o.timeout_ms = ELEMENT_TIMEOUT;
    page->click(selector, o);
    page->fill(selector, QString(), ELEMENT_TIMEOUT);
    page->type(selector, text, 35, ELEMENT_TIMEOUT);
    page->press(selector, QStringLiteral("Tab"), ELEMENT_TIMEOUT);
}

void enter_account(browser::Page* page, const RobotCredentials& account, const LoginStyle& style) {
    if (!account.complete()) return;  // the person enters everything
    if (style.entry == LoginStyle::Entry::Fill) {
        // The browser may have filled in a remembered account: empty both fields first.
        clear_fields_by_script(page, style);
        page->fill(style.user_field, account.user, ELEMENT_TIMEOUT);
        page->fill(style.password_field, account.password, ELEMENT_TIMEOUT);
    } else {
        type_credential(page, style.user_field, account.user);
        type_credential(page, style.password_field, account.password);
        if (page->input_value(style.user_field, ELEMENT_TIMEOUT) != account.user) {
            logging::warning(
                QStringLiteral("⚠️ عدم انطباق مقدار تایپ‌شده نام کاربری؛ اعمال مستقیم "
                               "fill..."));
            page->fill(style.user_field, account.user, ELEMENT_TIMEOUT);
        }
        if (page->input_value(style.password_field, ELEMENT_TIMEOUT) != account.password) {
            logging::warning(
                QStringLiteral("⚠️ عدم انطباق مقدار تایپ‌شده رمز عبور؛ اعمال مستقیم "
                               "fill..."));
            page->fill(style.password_field, account.password, ELEMENT_TIMEOUT);
        }
        // Only the length of the password is ever written down.
        const int length = int(page->input_value(style.password_field, ELEMENT_TIMEOUT).size());
        logging::info(QStringLiteral("👤 نام کاربری درج شد | طول رمز عبور: %1").arg(length));
    }
    mark_login_document(page);
}

// The caret in the captcha field, so that the person only has to type.
void focus_captcha(browser::Page* page, const LoginStyle& style) {
    try {
        page->evaluate_function(QStringLiteral("sel => { const e = document.querySelector(sel); "
                                               "if (e) { e.focus(); return true; } return false; }"),
                                Json(style.captcha_field.toStdString()), 5000);
    } catch (const browser::TargetClosedError&) {
        throw;
    } catch (const std::exception&) {
        // A portal without a captcha field of a known name: the person clicks into it.
    }
}

// Tells the listener the seconds left each time the number changes, and -1 when the wait is
// over, whichever way it ends.
class Countdown {
public:
    Countdown(const CaptchaWait& listener, const QDeadlineTimer& deadline)
        : listener_(listener), deadline_(deadline) {}
    Countdown(const Countdown&) = delete;
    Countdown& operator=(const Countdown&) = delete;
    ~Countdown() {
        if (!listener_) return;
        try {
            listener_(-1);
        } catch (...) {
            // The listener only shows a number; the wait's own ending is what counts.
        }
    }
    void tell() {
        if (!listener_) return;
        // Rounded up: "1 second left" until the last moment, never "0" while time remains.
        const int left = int((std::max<qint64>(0, deadline_.remainingTime()) + 999) / 1000);
        if (left == told_) return;
        told_ = left;
        listener_(left);
    }

private:
    const CaptchaWait& listener_;
    const QDeadlineTimer& deadline_;
    int told_ = -1;
};

// Waits for the portal to let the robot in within `limit_ms`; a refused log-in is entered
// again for the person's next try.
void wait_for_person(browser::Page* page, const RobotCredentials& account, const LoginStyle& style,
                     int limit_ms, const Say& say, const CaptchaWait& on_wait) {
    QDeadlineTimer deadline(std::max(0, limit_ms));
    Countdown countdown(on_wait, deadline);
    for (;;) {
        countdown.tell();
        const int slice = int(std::min<qint64>(deadline.remainingTime(), kLookEveryMs));
        try {
            page->wait_for_selector(style.done_selector, style.done_state, std::max(0, slice));
            return;
        } catch (const browser::TimeoutError& e) {
            if (deadline.hasExpired()) throw with_whole_limit(e, limit_ms);
        }
        std::optional<QString> refused;
        try {
            refused = login_refused(page, style);
        } catch (const browser::TargetClosedError&) {
            throw;
        } catch (const std::exception&) {
            continue;  // a page between two documents: look again
        }
        if (!refused) continue;
        logging::warning(QStringLiteral("⚠️ پاسخ سایت به ورود: %1").arg(*refused));
        enter_account(page, account, style);
        focus_captcha(page, style);
        say_it(say, QStringLiteral("🔁 نام کاربری و رمز عبور دوباره درج شد؛ لطفاً کپچا را دوباره وارد کنید"));
    }
}

bool form_needed(browser::Page* page, const LoginStyle& style, const Say& say) {
    switch (style.detect) {
        case LoginStyle::Detect::FormShown:
            try {
                return page->count(style.user_field) > 0 && page->is_visible(style.user_field);
            } catch (...) {
                return false;  // a page that cannot say counts as showing no form
            }
        case LoginStyle::Detect::FormWithin:
            try {
                return page->is_visible(style.user_field, style.detect_ms);
            } catch (const std::exception&) {
                return false;
            }
        case LoginStyle::Detect::SessionWithin:
            try {
                page->wait_for_selector(style.done_selector, ElementState::Visible, style.detect_ms);
                say_it(say, style.session_valid);
                return false;
            } catch (const std::exception&) {
                return true;  // any failure of this wait means that a log-in is needed
            }
    }
    return false;
}

// The free-customer flow looks for the form, and reloads once without cookies when the
// first load did not show it.
void find_form(browser::Page* page, const LoginStyle& style) {
    if (style.detect != LoginStyle::Detect::SessionWithin) return;
    logging::info(QStringLiteral("🔐 نیاز به احراز هویت؛ در حال یافتن فرم ورود به سامانه..."));
    try {
        page->wait_for_selector(style.user_field, ElementState::Visible, 15000);
    } catch (const std::exception&) {
        logging::warning(
            QStringLiteral("⚠️ فرم ورود در بارگذاری اول پیدا نشد؛ ریدایرکت مجدد با پاک‌سازی "
                           "کوکی..."));
        page->context()->clear_cookies();
        page->goto_url(RECEPTION_URL(), browser::LoadState::DOMContentLoaded, 60000);
        page->wait_for_selector(style.user_field, ElementState::Visible, 20000);
    }
}

}  // namespace

RobotCredentials credentials_of(const Json& account) {
    auto text = [&account](const char* key) {
        if (!account.is_object()) return QString();
        auto it = account.find(key);
        if (it == account.end() || core::json_is_blank(*it)) return QString();
        return core::json_text(*it).trimmed();
    };
    return {text("site_username"), text("site_password")};
}

LoginStyle reception_login_style() {
    LoginStyle s;
    s.user_field = RECEPTION_USER;
    s.password_field = RECEPTION_PASSWORD;
    s.captcha_field = CAPTCHA_FIELD;
    s.detect = LoginStyle::Detect::FormShown;
    s.entry = LoginStyle::Entry::Fill;
    s.done_selector = RECEPTION_USER;
    s.done_state = ElementState::Hidden;
    s.form_seen = QStringLiteral("🔐 فرم ورود مشاهده شد؛ در حال پاک‌سازی و وارد کردن اطلاعات کاربری برای: %1");
    s.ask_person = QStringLiteral(
        "⚠️ مهندس Brannik، لطفاً کپچا را وارد و ورود را کامل کنید");
    s.saved = QStringLiteral("✅ ورود قطعی تایید شد و نشست مرورگر در Storage ذخیره گردید.");
    return s;
}

LoginStyle free_customer_login_style() {
    LoginStyle s;
    s.user_field = QStringLiteral(
        "#ctl00_ContentPlaceHolder1_Login1_txtUserID, input[id*='Login1_txtUserID'], input[id*='txtUserID'], "
        "input[name*='txtUserID'], input[name*='UserName'], input[id*='UserName']");
    s.password_field = QStringLiteral(
        "#ctl00_ContentPlaceHolder1_Login1_txtPassword, input[id*='Login1_txtPassword'], "
        "input[id*='txtPassword'], "
        "input[name*='txtPassword'], input[type='password']");
    s.captcha_field = CAPTCHA_FIELD;
    s.detect = LoginStyle::Detect::SessionWithin;
    s.detect_ms = 6000;
    s.entry = LoginStyle::Entry::Type;
    s.done_selector = CHASSIS_FIELD;
    s.done_state = ElementState::Visible;
    s.session_valid = QStringLiteral("✅ نشست قبلی معتبر است و کاربر مستقیماً در صفحه پذیرش قرار دارد.");
    s.ask_person = QStringLiteral(
        "⚠️ مهندس Brannik عزیز، لطفاً کپچا را وارد و ورود را تایید کنید (حداکثر ۵ دقیقه "
        "مهلت)...");
    s.saved = QStringLiteral("✅ ورود قطعی تایید شد و نشست مرورگر در Storage ذخیره گردید.");
    s.wait_after = true;
    return s;
}

LoginStyle history_login_style() {
    // The reception page's own form, seen within 5 s, with the analysis's own words.
    LoginStyle s = reception_login_style();
    s.detect = LoginStyle::Detect::FormWithin;
    s.detect_ms = 5000;
    s.form_seen = QStringLiteral("🔐 فرم ورود مشاهده شد.");
    s.ask_person = QStringLiteral(
        "⚠️ لطفاً کپچا را در مرورگر وارد کنید. ۱۲۰ ثانیه فرصت "
        "دارید.");
    s.saved = QStringLiteral("✅ ورود موفق بود و نشست ذخیره شد.");
    s.not_saved = QStringLiteral("⚠️ ورود موفق بود ولی نشست ذخیره نشد.");
    s.session_valid = QStringLiteral("✅ نشست قبلی معتبر است.");
    return s;
}

std::optional<QString> login_refused(browser::Page* page, const LoginStyle& style) {
    const Json answer = page->evaluate_function(
        QStringLiteral(
            "({ user, password, message }) => {"
            " const u = document.querySelector(user), p = document.querySelector(password);"
            " if (!u || !p) return null;"
            " const r = u.getBoundingClientRect(), st = getComputedStyle(u);"
            " if (!r.width || !r.height || st.visibility === 'hidden' || st.display === 'none') return null;"
            " if (p.value) return null;"
            " const m = document.querySelector(message);"
            " const text = m ? String(m.innerText || m.textContent || '').trim() : '';"
            " if (window.__velmaranLoginFilled && !text) return null;"
            " return { message: text }; }"),
        Json{{"user", style.user_field.toStdString()},
             {"password", style.password_field.toStdString()},
             {"message", LOGIN_MESSAGE.toStdString()}},
        5000);
    if (!answer.is_object()) return std::nullopt;
    QString text = core::json_text(answer.value("message", Json(""))).trimmed();
    if (text.isEmpty()) text = last_alert_text(page);
    return text;
}

QString captcha_countdown_text(int seconds_left) {
    // clang-format off
    static const QString text = QStringLiteral("⌨️ کد امنیتی را در پنجره مرورگر وارد کنید — %1 ثانیه باقی است");
    // clang-format on
    return text.arg(core::persian_digits(QString::number(std::max(0, seconds_left))));
}

bool log_in_to_portal(browser::Page* page, const RobotCredentials& account, const LoginStyle& style,
                      int captcha_ms, const QString& storage_file, const Say& say,
                      const CaptchaWait& on_captcha_wait) {
    return log_in_to_portal(
        page, [&account] { return account; }, style, captcha_ms, storage_file, say, on_captcha_wait);
}

bool log_in_to_portal(browser::Page* page, const std::function<RobotCredentials()>& account_of,
                      const LoginStyle& style, int captcha_ms, const QString& storage_file, const Say& say,
                      const CaptchaWait& on_captcha_wait) {
    if (!form_needed(page, style, say)) {
        if (style.detect == LoginStyle::Detect::FormWithin) say_it(say, style.session_valid);
        return false;
    }
    find_form(page, style);
    // A line that names the user needs the account first; otherwise the form is told of first.
    RobotCredentials account;
    if (style.form_seen.contains(QStringLiteral("%1"))) {
        account = account_of();
        say_it(say, style.form_seen.arg(account.user));
    } else {
        say_it(say, style.form_seen);
        account = account_of();
    }
    enter_account(page, account, style);
    // The person must act now: Chrome comes to the front this once, never again on its own.
    show_to_person(page);
    say_it(say, style.ask_person);
    wait_for_person(page, account, style, captcha_ms, say, on_captcha_wait);
    // One captcha per working day: the next runs start from this log-in.
    if (save_browser_state(page->context(), storage_file))
        say_it(say, style.saved);
    else
        say_it(say, style.not_saved);
    if (style.wait_after) wait_after_postback(page);
    return true;
}

}  // namespace portal
