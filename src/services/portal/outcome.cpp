#include "services/portal/outcome.h"

#include <QDeadlineTimer>
#include <QMap>
#include <QRegularExpression>
#include <algorithm>

#include "browser/errors.h"
#include "core/log.h"
#include "core/text.h"
#include "services/portal/page_helpers.h"
#include "services/portal/postbacks.h"
#include "services/portal/robot_stop.h"

namespace portal {

namespace {

QString error_text(const std::exception& e) { return QString::fromUtf8(e.what()); }

const QString RESULT_ALERT =
    QStringLiteral(".sweet-alert, .swal2-popup, div[class*='sweet-alert'], .alert-success");
constexpr int kLookEveryMs = 250;
// The reception flow's one success phrase.
const QString RECEPTION_SUCCESS_PHRASE = QStringLiteral("پذیرش با موفقیت ثبت گردید");

// Every text part of the box in one evaluation: heading and paragraph of both markups, and
// the parts the free-customer flow joins (visible and not empty only).
const char* const kReadAlert = R"JS(() => {
  const shown = (e) => {
    if (!e) return false;
    const r = e.getBoundingClientRect(), s = getComputedStyle(e);
    return r.width > 0 && r.height > 0 && s.visibility !== 'hidden' && s.display !== 'none';
  };
  const text = (sel) => { const e = document.querySelector(sel); return e ? String(e.innerText || '').trim() : ''; };
  // The old markup's paragraph is also its ".lead": each element, and each text, once.
  const seen = new Set(), parts = [];
  for (const sel of ['.sweet-alert p', '.sweet-alert h2', '.swal2-html-container', '.swal2-title', '.sweet-alert .lead']) {
    const e = document.querySelector(sel);
    if (!shown(e) || seen.has(e)) continue;
    seen.add(e);
    const t = String(e.innerText || '').trim();
    if (t && !parts.includes(t)) parts.push(t);
  }
  const old = document.querySelector('.sweet-alert');
  const modern = !old && document.querySelector('.swal2-popup');
  // A plain success box (no alert of either markup shown) is read whole, as its paragraph.
  const plain = document.querySelector('.alert-success');
  if (!parts.length && shown(plain)) {
    const t = String(plain.innerText || '').trim();
    return { heading: '', paragraph: t, text: t };
  }
  return {
    heading: modern ? text('.swal2-title') : text('.sweet-alert h2'),
    paragraph: modern ? text('.swal2-html-container') : text('.sweet-alert p'),
    text: parts.join(' '),
  };
})JS";

}  // namespace

// ---------------------------------------------------------------- the result box

ResultAlert wait_for_result_alert(browser::Page* page, int timeout_ms) {
    QDeadlineTimer deadline(std::max(0, timeout_ms));
    for (;;) {
        const QString alert = last_alert_text(page);
        if (!alert.isEmpty()) {
            ResultAlert r;
            r.browser_alert = true;
            r.paragraph = r.text = alert.trimmed();
            return r;
        }
        const int slice = int(std::min<qint64>(deadline.remainingTime(), kLookEveryMs));
        try {
            page->wait_for_selector(RESULT_ALERT, browser::ElementState::Visible, std::max(0, slice));
        } catch (const browser::TimeoutError& e) {
            if (!deadline.hasExpired()) continue;
            if (!last_alert_text(page).isEmpty()) continue;  // came in the last moment
            throw with_whole_limit(e, timeout_ms);
        }
        const Json parts = page->evaluate_function(QString::fromLatin1(kReadAlert), Json(), ELEMENT_TIMEOUT);
        ResultAlert r;
        if (parts.is_object()) {
            r.heading = core::json_text(parts.value("heading", Json(""))).trimmed();
            r.paragraph = core::json_text(parts.value("paragraph", Json(""))).trimmed();
            r.text = core::json_text(parts.value("text", Json(""))).trimmed();
        }
        return r;
    }
}

browser::TimeoutError with_whole_limit(const browser::TimeoutError& last_slice, int limit_ms) {
    QString text = QString::fromUtf8(last_slice.what());
    text.replace(QRegularExpression(QStringLiteral("^Timeout \\d+ ms")),
                 QStringLiteral("Timeout %1 ms").arg(limit_ms));
    return browser::TimeoutError(text.toStdString());
}

namespace {

// The text as the readings compare it: Arabic letter forms as Persian ones; zero-width
// non-joiners (the half-space), other zero-width and no-break spaces as blanks.
QString folded_for_reading(const QString& text) {
    QString t = core::fold_arabic_letters(text);
    t.replace(QChar(0x0649), QChar(0x06CC));  // alef maksura, written for yeh
    for (const char16_t c : {u'\u200C', u'\u200B', u'\u200D', u'\u00A0', u'\u202F', u'\u2009'})
        t.replace(QChar(c), QLatin1Char(' '));
    return t;
}

// Outright refusals. "عدم موفقیت" (lack of success) holds "موفقیت": these are taken out of
// the text before it is searched for success words.
const QStringList& refusal_phrases() {
    static const QStringList refusals = {QStringLiteral("عدم موفقیت"), QStringLiteral("ناموفق"),
                                         QStringLiteral("عدم ثبت"), QStringLiteral("ثبت نشد")};
    return refusals;
}

const QStringList& success_phrases() {
    static const QStringList phrases = {QStringLiteral("با موفقیت"), QStringLiteral("موفقیت"),
                                        QStringLiteral("ثبت گردید"), QStringLiteral("شماره پذیرش"),
                                        QStringLiteral("پذیرش شد"),  QStringLiteral("ثبت شد")};
    return phrases;
}

bool holds_success_phrase(QString text) {
    for (const QString& r : refusal_phrases()) text.replace(r, QStringLiteral(" "));
    const QStringList& phrases = success_phrases();
    return std::any_of(phrases.begin(), phrases.end(),
                       [&text](const QString& p) { return text.contains(p); });
}

}  // namespace

bool says_no(const QString& text) {
    const QString t = folded_for_reading(text);
    const QStringList& refusals = refusal_phrases();
    if (std::any_of(refusals.begin(), refusals.end(), [&t](const QString& r) { return t.contains(r); }))
        return true;
    // A negative verb at the start of a word: "نشد", "نشده", "نگردید", "نبود", "نیست",
    // "نمی‌شود" with or without its half-space; or a word of error: "خطا", "نامعتبر",
    // "نادرست", "اشتباه". After the folding a half-space is a blank, so a verb written
    // onto the word before it ("ثبت‌نشد") starts a word.
    static const QRegularExpression negative(
        QStringLiteral("(?<!\\p{L})(نشد|نگردید|نبود|نیست|نمی ?شود|نمی ?گردد|خطا|نامعتبر|نادرست|اشتباه)"),
        QRegularExpression::UseUnicodePropertiesOption);
    return negative.match(t).hasMatch();
}

bool mentions_success(const QString& text) { return holds_success_phrase(folded_for_reading(text)); }

bool has_success_phrase(const QString& text) {
    // The success phrases in the text as the portal wrote it; a text that also
    // says no is never a yes.
    return holds_success_phrase(text) && !says_no(text);
}

bool is_readable_result(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
}

bool says_already_registered(const QString& text) {
    // Written with or without the tanween ("قبلاً" / "قبلا"), with a blank or a zero-width
    // non-joiner before "شده", in Persian or Arabic letters.
    QString t = folded_for_reading(text);
    t.remove(QChar(0x064B));
    if (!t.contains(QStringLiteral("قبلا"))) return false;
    return t.contains(QStringLiteral("پذیرش شده")) || t.contains(QStringLiteral("ثبت شده"));
}

ResultReading read_result_text(const QString& text, SuccessRule rule) {
    if (says_already_registered(text)) return ResultReading::AlreadyRegistered;
    const bool success = rule == SuccessRule::ReceptionPhrase ? text.contains(RECEPTION_SUCCESS_PHRASE)
                                                              : has_success_phrase(text);
    if (success) return ResultReading::Success;
    // Success in other words than the flow's test, or beside a "no": neither yes nor no.
    return mentions_success(text) ? ResultReading::Unclear : ResultReading::Refusal;
}

bool is_uncertain_ending(bool submitted, const std::optional<ResultReading>& reading) {
    if (!submitted) return false;
    return !reading || *reading == ResultReading::AlreadyRegistered || *reading == ResultReading::Unclear;
}

// ---------------------------------------------------------------- errors

QString error_message(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return error_text(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString portal_text_of_error(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const PortalRefusedError& e) {
        return e.title.trimmed();
    } catch (...) {
        return QString();
    }
}

ErrorWords reception_error_words() {
    return {QStringLiteral("🛑 متوقف شد (صفحه یا کانتکست بسته شد): %1"),
            QStringLiteral("❌ خطای ربات در پذیرش %1: %2"), QStringLiteral("error"), false, false};
}

ErrorWords free_customer_error_words() {
    return {QStringLiteral("🛑 مرورگر توسط کاربر یا سیستم بسته شد: %1"),
            QStringLiteral("❌ خطای ربات در ثبت مشتری آزاد ID %1: %2"), QStringLiteral("unhandled_error"),
            true, true};
}

SubmitResult outcome_of_error(browser::Page* page, const Json& record_id, std::exception_ptr error,
                              const std::optional<QString>& shot, RobotStop* stop, const ErrorWords& words,
                              QString* message) {
    const QString id = core::json_text(record_id);
    const bool stopped = stop && stop->stop_requested();
    const auto path = [&words](const std::optional<QString>& p) -> std::optional<QString> {
        if (words.empty_path) return p.value_or(QString());
        return p;
    };
    const QString text = error_message(error);
    const QString note = portal_alert_note(page);
    if (message) *message = text + note;
    bool closed = stopped;
    try {
        std::rethrow_exception(error);
    } catch (const PageClosedError&) {
        closed = true;
    } catch (...) {
    }
    if (closed) {
        logging::error(words.closed_line.arg(text));
        return {QStringLiteral("FAILED_PAGE_CLOSED"), path(shot)};
    }
    bool refused = false;  // the portal's own error page: the clerk is told what it said
    try {
        std::rethrow_exception(error);
    } catch (const PortalRefusedError&) {
        refused = true;
        logging::error(words.failed_line.arg(id, text + (words.word_with_text ? note : QString())));
    } catch (const std::exception& e) {
        if (words.word_with_text) {
            logging::error_with_trace(words.failed_line.arg(id, text + note), e);
        } else {
            logging::error_with_trace(words.failed_line.arg(id, text), e);
            log_portal_alert(page);
        }
    } catch (...) {
        logging::error(words.failed_line.arg(id, text));
    }
    std::optional<QString> taken = safe_screenshot(page, record_id, words.shot_suffix);
    if (!taken && words.empty_path) taken = shot;
    const QString word = words.word_with_text ? QStringLiteral("FAILED: ") + text + note
                         : refused            ? QStringLiteral("FAILED: ") + text
                                              : QStringLiteral("FAILED");
    return {word, path(taken)};
}

RegistrationState registration_state(const Json& record) {
    if (!record.is_object()) return RegistrationState::NotRegistered;
    const QString status = core::json_text(record.value("portal_status", Json())).trimmed().toLower();
    if (status == QStringLiteral("success")) return RegistrationState::Registered;
    if (status == QStringLiteral("uncertain")) return RegistrationState::Uncertain;
    if (core::json_text(record.value("error_message", Json())).trimmed() == UNCERTAIN_MESSAGE)
        return RegistrationState::Uncertain;
    return RegistrationState::NotRegistered;
}

// ---------------------------------------------------------------- the clerk's words

namespace {

const QMap<QString, QString>& sentences() {
    static const QMap<QString, QString> table = {
        {QStringLiteral("SUCCESS"), QStringLiteral("پذیرش با موفقیت در سایت ثبت شد.")},
        {QStringLiteral("FAILED"),
         QStringLiteral(
             "سایت پذیرش را ثبت نکرد یا ربات در میانه کار با خطا متوقف شد؛ پیام سایت و تصویر را ببینید.")},
        {QStringLiteral("FAILED:"), QStringLiteral("سایت پذیرش را ثبت نکرد.")},
        {QStringLiteral("FAILED_NO_ALERT"),
         QStringLiteral("پس از ثبت نهایی، سایت در مهلت مقرر پاسخی نشان نداد؛ ممکن است پذیرش ثبت شده باشد.")},
        {QStringLiteral("FAILED_PAGE_CLOSED"),
         QStringLiteral("پنجره مرورگر پیش از پایان کار بسته شد یا کار ربات متوقف شد.")},
        {QStringLiteral("NOT_FOUND"),
         QStringLiteral("این پرونده در سرور پیدا نشد یا ارتباط با سرور برقرار نشد.")},
        {QStringLiteral("NO_ROBOT_USER"),
         QStringLiteral("حساب ربات برای این برند تعریف نشده است؛ از مدیر سیستم بخواهید آن را تعریف کند.")},
        {QStringLiteral("NO_SITE_CREDENTIALS"),
         QStringLiteral("نام کاربری یا رمز عبور سایت برای حساب ربات تعریف نشده است؛ از مدیر سیستم بخواهید آن "
                        "را تکمیل کند.")},
        {QStringLiteral("EMPTY_VIN"),
         QStringLiteral("شماره شاسی (VIN) این پرونده خالی است؛ ابتدا آن را وارد کنید.")},
        {NO_STATEMENTS_STATUS,
         QStringLiteral("اظهارات مشتری از سرور خوانده نشد؛ ربات بدون آن‌ها در سایت ثبت نمی‌کند. ارتباط با سرور را "
                        "بررسی کنید و دوباره تلاش کنید.")},
        {QStringLiteral("NOT_TRIED"),
         QStringLiteral("ثبت گروهی پیش از رسیدن به این پذیرش متوقف شد؛ این پذیرش امتحان نشد.")},
        {QStringLiteral("ALREADY_REGISTERED"),
         QStringLiteral("این پذیرش پیش از این در سایت ثبت شده است؛ ثبت دوباره انجام نشد.")},
        {QStringLiteral("UNCERTAIN"),
         QStringLiteral("نتیجه تلاش قبلی برای این پذیرش نامعلوم است؛ پیش از ثبت دوباره در سایت بررسی شود.")},
    };
    return table;
}

}  // namespace

namespace {

bool is_failed_word(const QString& status) {
    return status == QStringLiteral("FAILED") || status.startsWith(QStringLiteral("FAILED:"));
}

// A FAILED word of an ending left open: the portal's answer after the final submit said
// neither yes nor no, or was not read. It never says that the portal refused.
const QString UNCERTAIN_FAILED_SENTENCE =
    QStringLiteral("پس از ثبت نهایی، پاسخ سایت روشن نبود یا خوانده نشد؛ معلوم نیست پذیرش ثبت شده است یا نه.");

}  // namespace

QString status_sentence(const QString& status, bool uncertain) {
    if (uncertain && is_failed_word(status)) return UNCERTAIN_FAILED_SENTENCE;
    if (status.startsWith(QStringLiteral("FAILED: ")) || status == QStringLiteral("FAILED:")) {
        const QString text = status.mid(int(qstrlen("FAILED:"))).trimmed();
        const QString lead = sentences().value(QStringLiteral("FAILED:"));
        return text.isEmpty() ? lead : lead + QStringLiteral(" پیام سایت: ") + text;
    }
    return sentences().value(status);
}

const QStringList& status_words() {
    static const QStringList words = [] {
        QStringList w = sentences().keys();
        w.removeAll(QStringLiteral("FAILED:"));
        w << QStringLiteral("FAILED: ");
        return w;
    }();
    return words;
}

QString status_for_clerk(const QString& status, bool uncertain) {
    const QString sentence = status_sentence(status, uncertain);
    if (sentence.isEmpty()) return status;
    // A refusal's word carries the portal's text, which the sentence already says.
    const QString word = status.startsWith(QStringLiteral("FAILED:")) ? QStringLiteral("FAILED") : status;
    return sentence + QStringLiteral("\n(") + word + QLatin1Char(')');
}

QString status_report(const QString& status, const QString& portal_text, bool uncertain) {
    const QString said = portal_text.trimmed();
    // The sentence without the word's own text: the portal's words, or the robot's error, follow
    // it once, each under its own heading.
    const QString bare = status.startsWith(QStringLiteral("FAILED:")) ? QStringLiteral("FAILED:") : status;
    if (said.isEmpty() && status.startsWith(QStringLiteral("FAILED: "))) {
        // The text after the word is the robot's own error (a time-out, a closed window), not
        // anything the portal said: it is shown as the error's detail, not as the portal's words.
        const QString detail = status.mid(int(qstrlen("FAILED:"))).trimmed();
        return status_for_clerk(bare, uncertain) + QStringLiteral("\n\nجزئیات خطا:\n") + detail;
    }
    if (said.isEmpty()) return status_for_clerk(status, uncertain);
    const bool word_with_text = status.startsWith(QStringLiteral("FAILED:"));
    const QString shown = word_with_text && status.contains(said) ? status_for_clerk(bare, uncertain)
                                                                  : status_for_clerk(status, uncertain);
    return shown + QStringLiteral("\n\nپیام سایت:\n") + said;
}

ClerkBox unsuccessful_registration_box(const QString& status, const RegistrationDetail& detail,
                                       const QString& refusal_title, const QString& label,
                                       const QString& tail) {
    const QString report = label + status_report(status, detail.portal_text, detail.uncertain) + tail;
    // The car may be on the portal: the clerk looks there before sending it again.
    if (detail.uncertain) return {UNCERTAIN_TITLE, uncertain_ending_lead() + report};
    return {refusal_title, report};
}

QString uncertain_ending_lead() {
    return UNCERTAIN_MESSAGE + QLatin1Char('\n') + MAY_BE_REGISTERED + QStringLiteral("\n\n");
}

QString uncertain_question_lead(const QString& last_try) {
    return QStringLiteral(
               "نتیجه آخرین ثبت این خودرو در سایت نامعلوم ماند؛ %1\nزمان آخرین تلاش: %2\n\n"
               "پیش از ثبت دوباره، وجود آن را در سایت بررسی کنید.\n"
               "آیا با این حال دوباره در سایت ثبت شود؟\n\n")
        .arg(MAY_BE_REGISTERED, last_try);
}

QString tracking_code_line(const QString& tracking_code) {
    const QString code = tracking_code.trimmed();
    return code.isEmpty() ? QString() : QStringLiteral("\n\nکد رهگیری: ") + code;
}

QString clerk_text_of_error(const std::exception& e) {
    QString lead;
    if (dynamic_cast<const browser::TimeoutError*>(&e))
        lead = QStringLiteral("سامانه در مهلت مقرر پاسخ نداد یا صفحه مورد انتظار باز نشد؛ دوباره تلاش کنید.");
    else if (browser::is_closed_error(e) || dynamic_cast<const PageClosedError*>(&e))
        lead = QStringLiteral("پنجره مرورگر پیش از پایان کار بسته شد.");
    else
        lead = QStringLiteral("در کار با سامانه خطایی رخ داد.");
    return lead + QLatin1Char('\n') + error_text(e);
}

}  // namespace portal
