#pragma once
// The portal robot's page helpers: the robot's settings, the browser start of the two
// submissions, screenshots, the page-alive rule with PageClosedError, and the small page
// operations that never fail loudly (each turns a failure into a false or empty result and a
// log line; only PageClosedError gets through), and the robot's answer to the portal's
// dialogs. Also the drawing of the clerk's defect strokes on the portal's canvas. All free
// functions; what they keep between calls lives in the page (its dialog handler and the
// latest dialogs it opened).

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <stdexcept>

#include "browser/browser.h"
#include "core/json.h"
#include "services/portal/robot_stop.h"

namespace portal {

// ---- settings
// The tablet-reception page under the portal base address (VELMARAN_PORTAL_URL overrides it).
QString RECEPTION_URL();
// The portal's page at `path` (starting with "/") under the portal base address.
QString portal_page(const char* path);
inline constexpr const char* RECEPTION_PATH = "/admin/WorkShop/TabletReception/IndexReception.aspx";
inline constexpr const char* STORAGE_FILE = "browser_state.json";
inline constexpr const char* SCREENSHOT_DIR = "screenshots";
inline const QStringList VALID_BRANDS = {QStringLiteral("mvm"), QStringLiteral("fonix")};
inline constexpr int POSTBACK_TIMEOUT = 30000;
inline constexpr int ELEMENT_TIMEOUT = 30000;

// The page, its browser context or the browser went away before the operation was complete.
class PageClosedError : public std::runtime_error {
public:
    PageClosedError() : std::runtime_error("صفحه یا مرورگر قبل از تکمیل عملیات بسته شد.") {}
};

// The switches the submissions launch Chrome with.
QStringList submission_switches();

// ---- the browser of a robot run
// One Chrome with its context and tab. When a RobotStop is attached, the stop is detached
// before the browser ends (close() or the destructor), so keep the browser in this object
// rather than resetting `browser` by hand.
struct PortalBrowser {
    std::unique_ptr<browser::Browser> browser;
    browser::BrowserContext* context = nullptr;
    browser::Page* page = nullptr;
    RobotStop* stop = nullptr;

    PortalBrowser() = default;
    PortalBrowser(PortalBrowser&& other) noexcept;
    PortalBrowser& operator=(PortalBrowser&& other) noexcept;
    ~PortalBrowser();
    // Ends Chrome with its context, after `linger_ms` on the page while it is still alive (so
    // that the person sees the last page); detaches the stop first. Errors of the closing are
    // ignored. Never throws.
    void close(int linger_ms = 0);
};
// Launches the computer's Chrome visibly with the submissions' switches, creates a context
// from the saved state file when it exists (no fixed viewport), watches its dialogs
// (watch_dialogs) and opens one tab. A state file that cannot serve (unreadable, not JSON,
// not a saved state) is set aside as "<file>.bad" with a warning line, and the context
// starts empty instead. With a stop, the browser is attached to it right after the launch; a
// stop requested before or during the start ends it with PageClosedError. Other driver
// errors reach the caller. `switches` are Chrome's command-line switches: the submissions'
// by default; the history analysis passes its own. Without `open_tab` the tab is left to the
// caller (open_tab_at), which may then create it showing its first address.
PortalBrowser start_browser(const QString& storage_file = QString::fromLatin1(STORAGE_FILE),
                            RobotStop* stop = nullptr, const QStringList& switches = submission_switches(),
                            bool open_tab = true);
// The tab of a browser started without one, created showing the address, and its load: the
// tab's start and the page's load overlap. A stop requested meanwhile ends it with
// PageClosedError; driver errors (a time-out, an address Chrome could not open) reach the caller.
void open_tab_at(PortalBrowser& b, const QString& address, int timeout_ms);
// After a completed manual portal log-in: the context's cookies and local storage replace
// the state file (readable by the current user only), so the next run starts logged in.
// False, with a warning line, when it could not be written.
bool save_browser_state(browser::BrowserContext* context,
                        const QString& storage_file = QString::fromLatin1(STORAGE_FILE));

// ---- the portal's dialogs (alert, confirm, prompt)
// Answers every dialog of the context's pages as the robot's rule says: each is logged in the
// robot log at WARNING with its type and text; a confirm is accepted only while the robot's
// own postback click runs (safe_click_postback: it clicked to submit), and dismissed
// otherwise; an alert is closed; a prompt and a "leave this page?" question are dismissed.
void watch_dialogs(browser::BrowserContext* context);
// The text of the latest alert the page showed (empty when it showed none), so that a flow
// that fails after it can say what the portal said: the portal reports refused input and its
// own errors in alerts.
QString last_alert_text(browser::Page* page);
// What a failure's message adds of the portal's latest alert: " | پیام سایت: {text}", or ""
// when the page showed none (since the last forget_portal_alerts).
QString portal_alert_note(browser::Page* page);
// After a failure: the portal's latest alert in the robot log (ERROR), when it showed one.
void log_portal_alert(browser::Page* page);
// A page that starts on the next car forgets the alerts about the last one.
void forget_portal_alerts(browser::Page* page);

// ---- screenshots
void ensure_screenshot_dir();
// "screenshots/reception_{id}_{yyyyMMdd_HHmmss}[_{suffix}].png"; creates the folder.
QString make_screenshot_path(const Json& record_id, const QString& suffix = {});

// ---- page operations
bool is_page_alive(browser::Page* page);
void require_page_alive(browser::Page* page);
void safe_wait(browser::Page* page, int ms);
// A person must act in the browser (the log-in's captcha): its window comes to the front, out of
// the taskbar if minimised. The one place the robot brings Chrome forward; never throws.
void show_to_person(browser::Page* page);
// What safe_wait was asked to pause in this process so far, in ms: the pauses the portal's
// pace prescribes. A run's own time is its wall time less what this grew by.
long long prescribed_pause_ms();
std::optional<QString> safe_screenshot(browser::Page* page, const Json& record_id,
                                       const QString& suffix = {});
constexpr int FORCE_CLICK_TIMEOUT = 5000;  // force_click's default limit
bool force_click(browser::Page* page, const QString& selector, int timeout_ms = FORCE_CLICK_TIMEOUT);
void wait_after_postback(browser::Page* page, int timeout_ms = POSTBACK_TIMEOUT);
void safe_click_postback(browser::Page* page, const QString& selector, int timeout_ms = POSTBACK_TIMEOUT);
bool check_checkbox(browser::Page* page, const QString& selector);
bool select_radio(browser::Page* page, const QString& selector);
// A value that is null, empty or whose text form is "0" leaves the list alone (false).
bool select_dropdown(browser::Page* page, const QString& selector, const Json& value);

// ---- value normalisers
QString normalize_mobile(const Json& raw);
QString normalize_brand_code(const Json& raw);
QString extract_tracking_code(browser::Page* page);

// ---- the defects stage
// Repeats the clerk's strokes (the record's "car_defects" value, a list or its JSON text) on
// the portal's canvas "#myCanvas" in one script, then fires its "change" event. Never throws.
void draw_defects_on_canvas(browser::Page* page, const Json& defects);
// The signature stage: the customer's signature captured at the desk (the record's
// "customer_signature", strokes in the drawing's form) drawn the same way on the portal's
// signature canvas "#canvasSign". Nothing to draw (none, empty, not a list) draws nothing and
// leaves the canvas blank. Never throws.
void draw_signature_on_canvas(browser::Page* page, const Json& signature);

}  // namespace portal
