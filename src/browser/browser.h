#pragma once
// Our driver for the Chrome installed on the computer, on the DevTools protocol:
//   Browser         one launched Chrome and its connection; owns its contexts
//   BrowserContext  cookies and local storage of its own, created empty or from a state file
//   Page            one tab: navigation, waits, input, evaluation, screenshots
// Errors are exceptions (browser/errors.h): TimeoutError when a limit runs out, DriverError
// for everything else, TargetClosedError when the page, its context or the browser is gone.
// Everything is created, used and destroyed on one thread; each blocking call runs a local
// event loop on it until it is done. The one exception is Browser::abort(), which any thread
// may call while the Browser object exists.
// Contexts and pages (and navigation waits) belong to their Browser object: after close()
// they stay valid and answer TargetClosedError, but they end with the Browser object itself,
// so keep that object alive for as long as any of them is used.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "browser/connection.h"
#include "browser/errors.h"
#include "browser/launcher.h"

namespace browser {

class BrowserContext;
class Page;

enum class LoadState { Load, DOMContentLoaded };
enum class ElementState { Visible, Hidden, Attached, Detached };

// A dialog the page opened (alert, confirm, prompt, or the "leave this page?" question).
enum class DialogType { Alert, Confirm, Prompt, BeforeUnload };
struct Dialog {
    DialogType type = DialogType::Alert;
    QString message;
    QString default_prompt;  // a prompt's suggested text
    QString url;             // the address of the document that opened it
};
struct DialogAnswer {
    bool accept = false;  // false: dismiss (Cancel)
    QString prompt_text;  // what a prompt answers when accepted
};
// Decides a dialog while it is open. It runs on the driver's thread inside whatever call is
// waiting, and the page is stopped until it returns: answer from what the dialog says, and do
// not call the page from here. Without a handler every dialog is dismissed.
using DialogHandler = std::function<DialogAnswer(const Dialog&)>;
const char* dialog_type_name(DialogType type);

// What the main frame shows: its address, the HTTP status of its document (0 when unknown,
// such as for a page that was not loaded over HTTP) and its title.
struct DocumentInfo {
    QString url;
    int status = 0;
    QString title;
};

struct ContextOptions {
    // A saved state (storageState JSON layout) to start from; empty = start empty.
    QString storage_state_path;
    // A fixed viewport in CSS pixels; none = the page takes the size of its window.
    std::optional<std::pair<int, int>> viewport;
};

class Browser {
public:
    // Starts Chrome and connects to it. DriverError when Chrome cannot be found or started.
    static std::unique_ptr<Browser> launch(const LaunchOptions& options = {});
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    BrowserContext* new_context(const ContextOptions& options = {});
    // Closes Chrome: its whole process group is killed at once (what Chrome would save on an
    // orderly shutdown goes into the temporary profile), its processes are reaped and the
    // profile is removed. Save the context's state first where it is wanted. Never throws.
    void close();
    // Thread-safe: any thread may call it, as often as it likes. Kills Chrome at once; every
    // call waiting on the driver's thread, and every later one, ends with TargetClosedError.
    // close() (or the destructor) on the driver's thread still reaps and cleans up.
    void abort();
    // False once Chrome has gone (closed, crashed or killed).
    bool is_connected() const;
    qint64 process_id() const;
    QString user_data_dir() const;
    QString version() const { return version_; }

    Connection& connection() { return *connection_; }

private:
    Browser() = default;
    void abandon();
    void on_event(const std::string& method, const Json& params);

    std::unique_ptr<ChromeProcess> process_;
    std::unique_ptr<Connection> connection_;
    std::vector<std::unique_ptr<BrowserContext>> contexts_;
    QString version_;
    bool closed_ = false;
    std::atomic<bool> aborted_{false};
    friend class BrowserContext;
    friend class Page;
};

class BrowserContext {
public:
    ~BrowserContext();
    BrowserContext(const BrowserContext&) = delete;
    BrowserContext& operator=(const BrowserContext&) = delete;

    // A new tab; with an address, the tab is created showing it (its first navigation starts
    // with the tab, as when a person opens a link in a new tab): wait_for_load_state then waits
    // for that document.
    Page* new_page(const QString& address = {});
    std::vector<Page*> pages() const;

    // Writes the cookies and per-origin local storage as JSON (storageState layout), replacing
    // the file atomically, readable and writable by the current user only.
    void storage_state(const QString& path);
    Json storage_state_json();
    void clear_cookies();
    void add_cookies(const Json& cookies);
    Json cookies();

    // The dialog handler of every page of the context, those open now and those opened later.
    void set_dialog_handler(DialogHandler handler);

    // Closes every page of the context and the context itself. Never throws.
    void close();
    bool is_closed() const;
    Browser* browser() const { return browser_; }
    std::string id() const { return id_; }

private:
    BrowserContext(Browser* browser, std::string id, const ContextOptions& options);
    void apply_state(const Json& state);
    void on_target_gone(const std::string& target_id);

    Browser* browser_;
    std::string id_;
    ContextOptions options_;
    std::vector<std::unique_ptr<Page>> pages_;
    Json remembered_origins_ = Json::array();  // origins of the loaded state not visited since
    DialogHandler dialog_handler_;
    bool closed_ = false;
    friend class Browser;
    friend class Page;
};

struct ClickOptions {
    bool force = false;   // skip the visible/stable/enabled/not-covered checks
    int timeout_ms = -1;  // -1: the page's default limit
    int click_count = 1;
};

class Page {
public:
    ~Page();
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    // The limit of every call below that is given -1 (30000 ms until changed). A negative
    // default counts as no time, so that no call waits without end.
    void set_default_timeout(int ms) { default_timeout_ = std::max(0, ms); }
    int default_timeout() const { return default_timeout_; }

    // Opens the address and waits for "load" or "DOMContentLoaded" of the new document.
    // DriverError when another navigation (a postback still on its way) replaced it.
    void goto_url(const QString& url, LoadState until = LoadState::Load, int timeout_ms = -1);
    // Waits until the current document has reached the state. While a navigation of the tab is
    // on its way (a form posted, an address requested, a redirect scheduled) "current" is the
    // document it brings, not the one still shown.
    void wait_for_load_state(LoadState state = LoadState::Load, int timeout_ms = -1);
    // For a tab created showing an address: waits until its document has reached the state, as
    // goto_url does (DriverError when Chrome could not show the address and shows its error
    // page instead).
    void wait_for_opening(LoadState until = LoadState::Load, int timeout_ms = -1);
    // The same by the events Chrome told alone, without the closing exchange with the page that
    // wait_for_load_state makes (which waits for a page still loading to have a moment): for a
    // caller that has just seen the new document answer and leaves it alone now.
    void wait_for_lifecycle(LoadState state, int timeout_ms = -1);

    // A wait for the next navigation, armed before the action that causes it.
    class NavigationWait {
    public:
        // Blocks until the new document reached the state; TimeoutError at the limit (counted
        // from arming). A jump within the document (an anchor link) ends the wait too, unless
        // a navigation to another document is on its way by then: that one is waited for.
        void wait();
        ~NavigationWait();
        NavigationWait(NavigationWait&&) noexcept;
        NavigationWait& operator=(NavigationWait&&) = delete;

    private:
        friend class Page;
        NavigationWait(Page* page, LoadState until, int timeout_ms);
        Page* page_;
        LoadState until_;
        QDeadlineTimer deadline_;
        struct State {
            std::string loader;  // the new document's loader, once committed
            bool same_document = false;
        };
        std::shared_ptr<State> state_;
        int token_ = 0;
    };
    NavigationWait expect_navigation(LoadState until = LoadState::Load, int timeout_ms = -1);

    // TimeoutError names what the page was instead (address, HTTP status, title), so that a
    // stage that never came shows the server's error page or the log-in page it got.
    void wait_for_selector(const QString& selector, ElementState state = ElementState::Visible,
                           int timeout_ms = -1);
    // How many elements match now, and whether the first is visible now (no waiting).
    int count(const QString& selector, int timeout_ms = -1);
    // The same count, and the first match, if any, scrolled into view when it is not in view,
    // in one exchange.
    int count_scrolling_first(const QString& selector, int timeout_ms = -1);
    bool is_visible(const QString& selector, int timeout_ms = -1);

    // Replaces the whole value as a paste would: focus, select all, insert the text through the
    // browser's input (trusted "beforeinput"/"input", maxlength honoured; an empty text
    // deletes). "change" comes from the browser when the field loses focus, as after typing.
    // Waits for the field to be visible, enabled and editable. Lists and fields that take no
    // typing (date, colour, range) get the value set with "input" and "change".
    void fill(const QString& selector, const QString& value, int timeout_ms = -1);
    // Focuses the element and types key by key, pausing delay_ms between keys.
    void type(const QString& selector, const QString& text, int delay_ms = 0, int timeout_ms = -1);
    // A key or chord such as "Tab", "Backspace", "Control+A", on the element (focused first)
    // or, with an empty selector, on whatever has the focus.
    void press(const QString& selector, const QString& key, int timeout_ms = -1);
    void keyboard_type(const QString& text, int delay_ms = 0);
    void keyboard_press(const QString& key);
    // In a window that is not shown (minimised) the click is made inside the page, with the
    // same events at the same point: a press given to Chrome would bring its window back.
    void mouse_click(double x, double y, int click_count = 1);

    void click(const QString& selector, const ClickOptions& options = {});
    void check(const QString& selector, bool force = false, int timeout_ms = -1);
    void scroll_into_view(const QString& selector, int timeout_ms = -1);
    QStringList select_option(const QString& selector, const QString& value, int timeout_ms = -1);

    QString inner_text(const QString& selector, int timeout_ms = -1);
    QString text_content(const QString& selector, int timeout_ms = -1);
    QString input_value(const QString& selector, int timeout_ms = -1);
    bool is_checked(const QString& selector, int timeout_ms = -1);

    // Evaluates an expression (its promise awaited) in the page's own scripts' world and answers
    // its JSON value (null for undefined). DriverError when it throws. When a navigation
    // replaces the document during the call it runs again in the new one (as do
    // evaluate_function, url and title).
    Json evaluate(const QString& expression, int timeout_ms = -1);
    // Calls a function given as source text with one JSON argument.
    Json evaluate_function(const QString& function_source, const Json& argument, int timeout_ms = -1);

    // PNG of the whole scrollable page (or of the window).
    QByteArray screenshot(bool full_page = true, int timeout_ms = -1);
    void screenshot(const QString& path, bool full_page = true, int timeout_ms = -1);

    // Pauses while still noticing the page's closure (TargetClosedError then).
    void wait_for_timeout(int ms);
    // Pauses for ms and meanwhile asks the page once whether it still runs a script (the trivial
    // expression 1). False at once when it does not answer so (an error other than a navigation
    // replacing the document) or when the page closes; true after the whole pause otherwise, a
    // page too busy to answer within the pause included. Never throws.
    bool wait_for_timeout_if_alive(int ms);
    // Pauses up to ms, less when the main frame's navigation moves on meanwhile (one is asked
    // for, starts, commits its document or ends without one): for a caller that polls the
    // page while a navigation may be on its way. TargetClosedError when the page closes.
    void wait_for_navigation_step(int ms);

    QString url();
    QString title();
    // Address, HTTP status and title of the document shown now.
    DocumentInfo document_info(int timeout_ms = -1);

    // Dialogs: see DialogHandler. The handler starts as the context's.
    void set_dialog_handler(DialogHandler handler) { dialog_handler_ = std::move(handler); }
    DialogHandler dialog_handler() const { return dialog_handler_; }
    // The latest dialog of the type the page opened since it was created, or since the last
    // forget_dialogs(): a page that goes on to a new piece of work forgets the old one's.
    std::optional<Dialog> last_dialog(DialogType type) const;
    void forget_dialogs() { last_dialogs_.clear(); }

    // Shows the page's window (out of the taskbar when minimised) in front of the others, with
    // this tab selected: for a moment when a person must act in it. Nothing else the driver
    // does brings the window to the front.
    void bring_to_front(int timeout_ms = -1);

    bool is_closed() const;
    void close();
    BrowserContext* context() const { return context_; }
    std::string target_id() const { return target_id_; }

private:
    Page(BrowserContext* context, std::string target_id, std::string session_id);
    // Sends the page's preparation (its domains, lifecycle events, frame tree) without waiting:
    // the first call that needs the page waits for it (finish_setup), and a navigation asked
    // for first goes out before that wait, so that the tab's start and the navigation overlap.
    void initialise();
    void finish_setup(bool navigating);
    // ensure_open(), with the page's preparation complete.
    void ready();
    void on_event(const std::string& method, const Json& params);
    int limit(int timeout_ms) const { return timeout_ms < 0 ? default_timeout_ : timeout_ms; }
    Connection& conn() const;
    void ensure_open() const;
    Json call(const std::string& method, const Json& params = Json::object(), int timeout_ms = -1);
    // Runs a helper function of the page script with JSON arguments, retrying while a
    // navigation replaces the document, until the deadline.
    Json helper(const std::string& function, const Json& args, QDeadlineTimer deadline,
                const std::string& what);
    Json helper_wait(const std::string& function, const Json& args, int timeout_ms, const std::string& what);
    // One evaluation: in the execution context given, else in the page's main world.
    Json raw_evaluate(const std::string& expression, QDeadlineTimer deadline, const std::string& what,
                      int context_id = 0);
    // One evaluation that a navigation may overtake: nothing when the document it ran in was
    // replaced before it answered.
    std::optional<Json> evaluate_unless_replaced(const std::string& expression, QDeadlineTimer deadline,
                                                 const std::string& what, int context_id = 0);
    // Evaluates, running again in the new document while a navigation replaces it.
    Json evaluate_retrying(const std::string& expression, QDeadlineTimer deadline, const std::string& what,
                           bool world);
    // The same with the expression made for the execution context it runs in (0: the main world).
    Json evaluate_retrying(const std::function<std::string(int world)>& expression, QDeadlineTimer deadline,
                           const std::string& what, bool world);
    // The driver's isolated world in the current document (created on demand).
    int utility_world(QDeadlineTimer deadline, const std::string& what);
    void request_world();
    bool navigation_pending() const { return nav_requested_ || !nav_started_.empty(); }
    // Waits until done() holds and then still holds after one exchange with the page, so that a
    // navigation the page requested in the same moment is known before the wait answers.
    void wait_settled(const std::function<bool()>& done, QDeadlineTimer deadline, const std::string& what);
    void on_dialog(const Json& params);
    QString read_text(const QString& selector, const char* kind, const std::string& what, int timeout_ms);
    void mark_closed();
    void press_at(double x, double y, int click_count, bool window_hidden);
    void dispatch_key(const QString& key, bool down_only = false);
    void send_char(const QString& ch, std::vector<int>& ids);
    void wait_ids(const std::vector<int>& ids, const std::string& what);

    BrowserContext* context_;
    std::string target_id_;
    std::string session_id_;
    std::string main_frame_;
    std::string loader_;                                      // current document's loader
    std::map<std::string, std::set<std::string>> lifecycle_;  // loader -> lifecycle events seen
    // Navigations of the main frame on their way: requested or scheduled by the page, and
    // started (its loader) but not yet committed or given up.
    bool nav_requested_ = false;
    std::string nav_started_;
    bool nav_loading_ = false;             // the started navigation has begun loading
    std::vector<std::string> superseded_;  // loaders of the last navigations cancelled by newer ones
    int nav_events_ = 0;                   // navigation events and input actions seen
    int settled_events_ = 0;               // ... as many as when the page last answered after them
    int document_serial_ = 0;              // counts the documents committed in the main frame
    QString document_url_;  // the committed document's address (the failed one for an error page)
    bool error_document_ = false;  // the committed document is Chrome's error page
    int world_ = 0;         // the driver's world in document `world_serial_`
    int world_serial_ = -1;
    int world_request_ = 0;  // a createIsolatedWorld call on its way, for `world_request_serial_`
    int world_request_serial_ = -1;
    int helper_world_ = 0;  // the world (of document `helper_serial_`) that has the helper defined
    int helper_serial_ = -1;
    std::vector<int> setup_ids_;  // the preparation's commands not yet waited for
    int setup_tree_ = 0;          // its frame-tree request (0: the preparation is complete)
    std::string setup_error_;     // why the preparation failed (empty: it did not)
    QString opening_address_;     // the address the tab was created showing (empty: a blank page)
    DialogHandler dialog_handler_;
    std::map<DialogType, Dialog> last_dialogs_;
    bool unload_question_open_ = false;
    int default_timeout_ = 30000;
    int modifiers_ = 0;
    bool closed_ = false;
    bool serve_blank_ = false;  // answer every request with an empty page (state loading)
    int subscription_ = 0;
    struct NavigationListener {
        int token;
        std::shared_ptr<NavigationWait::State> state;
    };
    std::vector<NavigationListener> navigation_listeners_;
    int next_listener_ = 1;
    friend class BrowserContext;
    friend class Browser;
};

}  // namespace browser
