#include "services/portal/page_helpers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <atomic>

#include "core/log.h"
#include "core/settings.h"
#include "services/portal/postbacks.h"

namespace portal {

namespace {

QString error_text(const std::exception& e) { return QString::fromUtf8(e.what()); }

// True (after the warning, the selector in place of %1) when nothing matches the selector.
// `in_view`: else the first match is scrolled into view when it is not, in the same exchange.
bool none_matches(browser::Page* page, const QString& selector, const QString& warning, bool in_view = false,
                  int timeout_ms = -1) {
    if ((in_view ? page->count_scrolling_first(selector, timeout_ms) : page->count(selector)) > 0)
        return false;
    logging::warning(warning.arg(selector));
    return true;
}

// Runs `body` in the page on the first match of the selector, found with the document's own
// query, as `e` (null when nothing matches).
Json on_first_match(browser::Page* page, const QString& selector, const char* body) {
    return page->evaluate_function(
        QStringLiteral("sel => { const e = document.querySelector(sel); %1 }").arg(QLatin1String(body)),
        Json(selector.toStdString()));
}

// The same body as an expression for settle_postback's first question.
QString first_match_action(const QString& selector, const char* body) {
    return QStringLiteral("(sel => { const e = document.querySelector(sel); %1 })(%2)")
        .arg(QLatin1String(body), QString::fromStdString(Json(selector.toStdString()).dump()));
}

// The postback probe of an operation that acts on the page, which is its page-alive test too:
// PageClosedError when the page is gone. None when the page is alive but the probe could not be
// read: the operation then takes it again where its own errors are handled.
std::optional<PostbackProbe> probe_of_live_page(browser::Page* page) {
    if (!page || page->is_closed()) throw PageClosedError();
    try {
        return postback_probe(page);
    } catch (const std::exception&) {
        require_page_alive(page);
        return std::nullopt;
    }
}

// The robot's answer to a dialog, logged. `submitting`: the robot's own postback click raised it.
browser::DialogAnswer answer_dialog(const browser::Dialog& dialog, bool submitting) {
    const bool accept = dialog.type == browser::DialogType::Alert ||
                        (submitting && dialog.type == browser::DialogType::Confirm);
    logging::warning(QStringLiteral("⚠️ پیام سایت (%1، %2): %3")
                         .arg(QLatin1String(browser::dialog_type_name(dialog.type)),
                              accept ? QStringLiteral("پذیرفته شد") : QStringLiteral("رد شد"),
                              dialog.message));
    return browser::DialogAnswer{accept, {}};
}

// While it lives, the page's confirms are the robot's own (its submit click): accepted.
class SubmitDialogs {
public:
    explicit SubmitDialogs(browser::Page* page) : page_(page), saved_(page->dialog_handler()) {
        page_->set_dialog_handler([](const browser::Dialog& d) { return answer_dialog(d, true); });
    }
    ~SubmitDialogs() { page_->set_dialog_handler(saved_); }
    SubmitDialogs(const SubmitDialogs&) = delete;
    SubmitDialogs& operator=(const SubmitDialogs&) = delete;

private:
    browser::Page* page_;
    browser::DialogHandler saved_;
};

}  // namespace

void watch_dialogs(browser::BrowserContext* context) {
    context->set_dialog_handler([](const browser::Dialog& d) { return answer_dialog(d, false); });
}

QString last_alert_text(browser::Page* page) {
    if (!page) return {};
    const auto alert = page->last_dialog(browser::DialogType::Alert);
    return alert ? alert->message : QString();
}

QString portal_alert_note(browser::Page* page) {
    const QString text = last_alert_text(page).trimmed();
    return text.isEmpty() ? QString() : QStringLiteral(" | پیام سایت: ") + text;
}

void log_portal_alert(browser::Page* page) {
    const QString text = last_alert_text(page).trimmed();
    if (!text.isEmpty()) logging::error(QStringLiteral("📢 آخرین پیام سایت پیش از خطا: %1").arg(text));
}

void forget_portal_alerts(browser::Page* page) {
    if (page) page->forget_dialogs();
}

QString portal_page(const char* path) {
    QString base = settings::portal_url();
    while (base.endsWith('/')) base.chop(1);
    return base + QString::fromLatin1(path);
}

QString RECEPTION_URL() { return portal_page(RECEPTION_PATH); }

QStringList submission_switches() {
    return {QStringLiteral("--start-maximized"), QStringLiteral("--no-default-browser-check"),
            QStringLiteral("--disable-save-password-bubble"),
            QStringLiteral("--disable-features=AutofillServerCommunication,PasswordManagerEnable")};
}

PortalBrowser::PortalBrowser(PortalBrowser&& other) noexcept
    : browser(std::move(other.browser)), context(other.context), page(other.page), stop(other.stop) {
    other.context = nullptr;
    other.page = nullptr;
    other.stop = nullptr;
}

PortalBrowser& PortalBrowser::operator=(PortalBrowser&& other) noexcept {
    if (this != &other) {
        close();
        browser = std::move(other.browser);
        context = other.context;
        page = other.page;
        stop = other.stop;
        other.context = nullptr;
        other.page = nullptr;
        other.stop = nullptr;
    }
    return *this;
}

PortalBrowser::~PortalBrowser() { close(); }

void PortalBrowser::close(int linger_ms) {
    if (browser && linger_ms > 0) {
        try {
            // A stop may still end Chrome while the last page is shown.
            if (is_page_alive(page)) safe_wait(page, linger_ms);
        } catch (...) {
        }
    }
    // The context is not disposed of first: Chrome ends at once with everything in it, and
    // nothing of the run lives on in its temporary profile (the saved log-in is written
    // when it is made).
    if (stop) stop->detach();
    stop = nullptr;
    if (browser) {
        try {
            browser->close();
        } catch (...) {
        }
    }
    browser.reset();
    context = nullptr;
    page = nullptr;
}

namespace {

// A state file that cannot serve would fail every run until someone deletes it: it moves
// aside (the previous ".bad" file gives way) and the run starts without a saved login.
void set_aside_state_file(const QString& path, const std::exception& why) {
    const QString bad = path + QStringLiteral(".bad");
    QFile::remove(bad);
    const bool moved = QFile::rename(path, bad);
    if (!moved) QFile::remove(path);
    logging::warning(
        QStringLiteral("⚠️ فایل نشست مرورگر قابل استفاده نبود و %1 شد؛ "
                       "مرورگر بدون نشست ذخیره‌شده باز می‌شود: %2")
            .arg(moved ? QStringLiteral("به %1 تغییر نام داده").arg(bad) : QStringLiteral("حذف"),
                 error_text(why)));
}

browser::BrowserContext* context_from_state(browser::Browser& b, const QString& storage_file) {
    if (!storage_file.isEmpty() && QFile::exists(storage_file)) {
        browser::ContextOptions from_state;
        from_state.storage_state_path = storage_file;
        try {
            return b.new_context(from_state);
        } catch (const browser::TimeoutError&) {
            throw;
        } catch (const browser::TargetClosedError&) {
            throw;
        } catch (const browser::DriverError& e) {
            // Reading or applying the file failed while Chrome is fine: the file is at fault.
            if (!b.is_connected()) throw;
            set_aside_state_file(storage_file, e);
        }
    }
    return b.new_context(browser::ContextOptions{});
}

}  // namespace

PortalBrowser start_browser(const QString& storage_file, RobotStop* stop, const QStringList& switches,
                            bool open_tab) {
    if (stop && stop->stop_requested()) throw PageClosedError();
    PortalBrowser b;
    browser::LaunchOptions options;
    options.executable = settings::chrome_path();
    options.args = switches;
    b.browser = browser::Browser::launch(options);
    if (stop) {
        b.stop = stop;
        stop->attach(b.browser.get());
    }
    try {
        b.context = context_from_state(*b.browser, storage_file);
        watch_dialogs(b.context);
        if (open_tab) b.page = b.context->new_page();
    } catch (...) {
        const bool stopped = stop && stop->stop_requested();
        b.close();
        if (stopped) throw PageClosedError();
        throw;
    }
    return b;
}

void open_tab_at(PortalBrowser& b, const QString& address, int timeout_ms) {
    if (!b.context || (b.stop && b.stop->stop_requested())) throw PageClosedError();
    try {
        b.page = b.context->new_page(address);
        b.page->wait_for_opening(browser::LoadState::Load, timeout_ms);
    } catch (const browser::TargetClosedError&) {
        // The person closed the window, or a stop ended Chrome, while the tab opened.
        throw PageClosedError();
    }
}

bool save_browser_state(browser::BrowserContext* context, const QString& storage_file) {
    try {
        if (!context) throw browser::TargetClosedError("Browser context has been closed");
        context->storage_state(storage_file);
        return true;
    } catch (const std::exception& e) {
        logging::warning(
            QStringLiteral("⚠️ خطا در ذخیره نشست مرورگر: %1").arg(error_text(e)));
        return false;
    }
}

void ensure_screenshot_dir() {
    if (!QDir().mkpath(QString::fromLatin1(SCREENSHOT_DIR)))
        throw std::runtime_error(std::string("Could not create the folder ") + SCREENSHOT_DIR);
}

QString make_screenshot_path(const Json& record_id, const QString& suffix) {
    ensure_screenshot_dir();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    // The id comes from the backend: whatever it holds, the file stays a file of the
    // screenshot folder (no folder steps, no drive or stream names on Windows).
    QString id = core::json_text(record_id);
    for (QChar& c : id)
        if (c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c)) c = '_';
    QString name = QStringLiteral("reception_%1_%2").arg(id, stamp);
    if (!suffix.isEmpty()) name += '_' + suffix;
    return QString::fromLatin1(SCREENSHOT_DIR) + '/' + name + QStringLiteral(".png");
}

bool is_page_alive(browser::Page* page) {
    if (!page || page->is_closed()) return false;
    try {
        page->evaluate(QStringLiteral("1"));
        return true;
    } catch (const browser::TimeoutError&) {
        // A page that does not answer in time is busy (a slow postback on its way), not gone:
        // a wait that runs out is a time-out, never a closed page.
        return !page->is_closed();
    } catch (...) {
        return false;
    }
}

void require_page_alive(browser::Page* page) {
    if (!is_page_alive(page)) throw PageClosedError();
}

namespace {
std::atomic<long long> g_prescribed_pause_ms{0};
}

long long prescribed_pause_ms() { return g_prescribed_pause_ms.load(); }

void safe_wait(browser::Page* page, int ms) {
    if (!page || page->is_closed()) return;
    // The page-alive test is asked at the start of the pause and answered during it; a page
    // found gone ends the pause at once.
    if (page->wait_for_timeout_if_alive(ms) && ms > 0) g_prescribed_pause_ms += ms;
}

void show_to_person(browser::Page* page) {
    if (!is_page_alive(page)) return;
    try {
        page->bring_to_front();
    } catch (const std::exception& e) {
        logging::warning(
            QStringLiteral("⚠️ پنجره مرورگر جلو آورده نشد: %1").arg(error_text(e)));
    }
}

std::optional<QString> safe_screenshot(browser::Page* page, const Json& record_id, const QString& suffix) {
    if (!is_page_alive(page)) return std::nullopt;
    try {
        const QString path = make_screenshot_path(record_id, suffix);
        page->screenshot(path, true);
        logging::info(QStringLiteral("📸 اسکرین‌شات ذخیره شد: %1").arg(path));
        return path;
    } catch (const std::exception& e) {
        logging::warning(
            QStringLiteral("⚠️ خطا در گرفتن اسکرین‌شات: %1").arg(error_text(e)));
        return std::nullopt;
    }
}

namespace {

// force_click on a page found alive a moment ago.
bool force_click_on_live_page(browser::Page* page, const QString& selector, int timeout_ms) {
    try {
        if (none_matches(page, selector,
                         QStringLiteral("⚠️ انتخابگر برای کلیک یافت نشد: %1"),
                         true, timeout_ms))
            return false;
        browser::ClickOptions o;
        o.force = true;
        o.timeout_ms = timeout_ms;
        page->click(selector, o);
        return true;
    } catch (const std::exception&) {
        // Some portal buttons take no pointer click at all; the element's own click method
        // still runs its handlers.
        require_page_alive(page);
        try {
            const Json r = on_first_match(page, selector, "if (!e) return false; e.click(); return true;");
            return r.is_boolean() && r.get<bool>();
        } catch (const std::exception& e) {
            logging::error(QStringLiteral("❌ کلیک روی %1 ناموفق بود: %2").arg(selector, error_text(e)));
            return false;
        }
    }
}

}  // namespace

bool force_click(browser::Page* page, const QString& selector, int timeout_ms) {
    require_page_alive(page);
    return force_click_on_live_page(page, selector, timeout_ms);
}

void wait_after_postback(browser::Page* page, int timeout_ms) {
    require_page_alive(page);
    try {
        page->wait_for_load_state(browser::LoadState::DOMContentLoaded, timeout_ms);
    } catch (...) {
        // A postback that is still loading, or none at all: the next wait decides.
    }
    safe_wait(page, 1000);
    require_page_alive(page);
}

void safe_click_postback(browser::Page* page, const QString& selector, int timeout_ms) {
    if (!page || page->is_closed()) throw PageClosedError();
    try {
        // The click's postback ends with a new document (a full postback) or, on a page with
        // partial rendering, with the end of its asynchronous request. The probe is the
        // page-alive test too: a page that cannot answer it is tested again below.
        const PostbackProbe probe = postback_probe(page);
        {
            // A "Are you sure?" that this click raises is the robot's own submit: yes.
            SubmitDialogs submitting(page);
            force_click_on_live_page(page, selector, FORCE_CLICK_TIMEOUT);
        }
        if (wait_postback_end(page, probe, timeout_ms) == PostbackKind::None) wait_after_postback(page, 5000);
    } catch (const PortalRefusedError&) {
        throw;
    } catch (const PageClosedError&) {
        throw;
    } catch (const std::exception&) {
        require_page_alive(page);
        wait_after_postback(page, 5000);
    }
    safe_wait(page, 800);
}

bool check_checkbox(browser::Page* page, const QString& selector) {
    const std::optional<PostbackProbe> taken = probe_of_live_page(page);
    try {
        if (none_matches(page, selector,
                         QStringLiteral("⚠️ چک‌باکس در صفحه یافت نشد: %1"), true))
            return false;
        const PostbackProbe probe = taken ? *taken : postback_probe(page);
        try {
            page->check(selector, true, 2000);
        } catch (...) {
            // The script below ticks what the click could not.
        }
        // The script, then a box with AutoPostBack: the postback it started.
        settle_postback(page, probe,
                        first_match_action(selector,
                                           "if (e && !e.checked) { e.checked = true; "
                                           "e.dispatchEvent(new Event('change', { bubbles: true })); } "
                                           "return true;"));
        return true;
    } catch (const PortalRefusedError&) {
        throw;
    } catch (const std::exception& e) {
        logging::warning(QStringLiteral("⚠️ خطا در تیک زدن چک‌باکس %1: %2")
                             .arg(selector, error_text(e)));
        return false;
    }
}

bool select_radio(browser::Page* page, const QString& selector) {
    if (selector.isEmpty()) return false;
    try {
        const std::optional<PostbackProbe> taken = probe_of_live_page(page);
        if (none_matches(page, selector, QStringLiteral("⚠️ رادیوباتن یافت نشد: %1"),
                         true))
            return false;
        const PostbackProbe probe = taken ? *taken : postback_probe(page);
        browser::ClickOptions o;
        o.force = true;
        o.timeout_ms = 2000;
        page->click(selector, o);
        // The script, then a button with AutoPostBack: the postback it started.
        settle_postback(page, probe,
                        first_match_action(selector,
                                           "if (e) { e.checked = true; e.dispatchEvent(new "
                                           "Event('change', { bubbles: true })); } return true;"));
        safe_wait(page, 300);
        return true;
    } catch (const PageClosedError&) {
        throw;
    } catch (const PortalRefusedError&) {
        throw;
    } catch (const std::exception& e) {
        logging::warning(QStringLiteral("⚠️ خطا در انتخاب رادیوباتن %1: %2")
                             .arg(selector, error_text(e)));
        return false;
    }
}

bool select_dropdown(browser::Page* page, const QString& selector, const Json& value) {
    const QString text = core::json_text(value);
    // "0" is how callers ask to leave a list untouched.
    if (value.is_null() || text.isEmpty() || text == QStringLiteral("0")) return false;
    try {
        const std::optional<PostbackProbe> taken = probe_of_live_page(page);
        if (none_matches(page, selector, QStringLiteral("⚠️ dropdown یافت نشد: %1"))) return false;
        const PostbackProbe probe = taken ? *taken : postback_probe(page);
        page->select_option(selector, text, 3000);
        // A list with AutoPostBack posts back on its change: the next action waits for that
        // postback, and the second "change" (for handlers that missed the first) is sent only
        // when none started, so that it cannot start a second postback on top of the first.
        if (!settle_postback(page, probe)) {
            // Nothing started since the probe, so the page stands where the probe saw it: the
            // same probe tells whether the second "change" starts one.
            settle_postback(
                page, probe,
                first_match_action(
                    selector,
                    "if (e) e.dispatchEvent(new Event('change', { bubbles: true })); return true;"));
        }
        safe_wait(page, 300);
        return true;
    } catch (const PageClosedError&) {
        throw;
    } catch (const PortalRefusedError&) {
        throw;
    } catch (const std::exception& e) {
        logging::warning(QStringLiteral("⚠️ خطا در انتخاب dropdown %1 مقدار %2: %3")
                             .arg(selector, text, error_text(e)));
        return false;
    }
}

QString normalize_mobile(const Json& raw) {
    const QString text = core::json_text(raw).trimmed();
    std::u32string digits;
    for (auto cp : text.toUcs4())
        if (QChar::isDigit(char32_t(cp))) digits += char32_t(cp);
    if (digits.size() > 9) digits = digits.substr(digits.size() - 9);
    return QString::fromUcs4(digits.data(), qsizetype(digits.size()));
}

QString normalize_brand_code(const Json& raw) {
    QString code = core::json_text(raw);
    if (code.isEmpty()) code = QStringLiteral("mvm");
    code = code.trimmed().toLower();
    static const QList<QPair<QString, QString>> aliases = {
        {QStringLiteral("mvm"), QStringLiteral("mvm")},
        {QStringLiteral("ام وی ام"), QStringLiteral("mvm")},
        {QStringLiteral("امویام"), QStringLiteral("mvm")},
        {QStringLiteral("فونیکس"), QStringLiteral("fonix")},
        {QStringLiteral("فونیکس\u200c"), QStringLiteral("fonix")},
        {QStringLiteral("fonix"), QStringLiteral("fonix")},
        {QStringLiteral("phoenix"), QStringLiteral("fonix")},
        {QStringLiteral("fownix"), QStringLiteral("fonix")},
    };
    for (const auto& [from, to] : aliases)
        if (code == from) {
            code = to;
            break;
        }
    if (!VALID_BRANDS.contains(code)) {
        logging::warning(
            QStringLiteral(
                "⚠️ brand_code نامعتبر دریافت شد: %1 - پیش‌فرض mvm استفاده "
                "می‌شود")
                .arg(code));
        return QStringLiteral("mvm");
    }
    return code;
}

QString extract_tracking_code(browser::Page* page) {
    if (!is_page_alive(page)) return {};
    try {
        auto first_text = [page](const QString& selector) {
            if (page->count(selector) == 0) return QString();
            return page->inner_text(selector).trimmed();
        };
        const QString heading = first_text(QStringLiteral(".sweet-alert h2"));
        if (!heading.isEmpty()) return heading;
        return first_text(QStringLiteral(".sweet-alert p"));
    } catch (const std::exception& e) {
        logging::warning(
            QStringLiteral("⚠️ خطا در استخراج کد پیگیری: %1").arg(error_text(e)));
        return {};
    }
}

}  // namespace portal
