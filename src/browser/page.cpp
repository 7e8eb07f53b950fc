#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "browser/browser.h"
#include "browser/page_script.h"

namespace browser {

namespace {

const char* lifecycle_name(LoadState s) { return s == LoadState::Load ? "load" : "DOMContentLoaded"; }

const char* state_name(ElementState s) {
    switch (s) {
        case ElementState::Visible:
            return "visible";
        case ElementState::Hidden:
            return "hidden";
        case ElementState::Attached:
            return "attached";
        case ElementState::Detached:
            return "detached";
    }
    return "visible";
}

// Messages with which an evaluation answers when a navigation replaced its document.
bool is_navigation_error(const std::string& text) {
    for (const char* m : {"Execution context was destroyed", "Cannot find context with specified id",
                          "Inspected target navigated or closed", "Promise was collected",
                          "Cannot find default execution context"})
        if (text.find(m) != std::string::npos) return true;
    return false;
}

// A key of the US keyboard, as Chrome expects it in key events.
struct KeyDef {
    std::string key;
    std::string code;
    int key_code;
    std::string text;  // what the key types without modifiers; empty for control keys
};

std::optional<KeyDef> key_definition(const QString& name) {
    static const std::map<std::string, KeyDef> named = {
        {"Backspace", {"Backspace", "Backspace", 8, ""}},
        {"Tab", {"Tab", "Tab", 9, ""}},
        {"Enter", {"Enter", "Enter", 13, "\r"}},
        {"Escape", {"Escape", "Escape", 27, ""}},
        {"Delete", {"Delete", "Delete", 46, ""}},
        {"Home", {"Home", "Home", 36, ""}},
        {"End", {"End", "End", 35, ""}},
        {"PageUp", {"PageUp", "PageUp", 33, ""}},
        {"PageDown", {"PageDown", "PageDown", 34, ""}},
        {"ArrowLeft", {"ArrowLeft", "ArrowLeft", 37, ""}},
        {"ArrowUp", {"ArrowUp", "ArrowUp", 38, ""}},
        {"ArrowRight", {"ArrowRight", "ArrowRight", 39, ""}},
        {"ArrowDown", {"ArrowDown", "ArrowDown", 40, ""}},
        {"Shift", {"Shift", "ShiftLeft", 16, ""}},
        {"Control", {"Control", "ControlLeft", 17, ""}},
        {"Alt", {"Alt", "AltLeft", 18, ""}},
        {"Meta", {"Meta", "MetaLeft", 91, ""}},
        {"Space", {" ", "Space", 32, " "}},
        {" ", {" ", "Space", 32, " "}},
    };
    const std::string n = name.toStdString();
    auto it = named.find(n);
    if (it != named.end()) return it->second;
    if (name.size() != 1) return std::nullopt;
    const QChar c = name[0];
    const char ch = c.toLatin1();
    if (c.unicode() > 127) return std::nullopt;
    if (ch >= 'a' && ch <= 'z') return KeyDef{n, std::string("Key") + char(ch - 32), ch - 32, n};
    if (ch >= 'A' && ch <= 'Z') return KeyDef{n, std::string("Key") + ch, ch, n};
    if (ch >= '0' && ch <= '9') return KeyDef{n, std::string("Digit") + ch, ch, n};
    static const std::map<char, std::pair<std::string, int>> punct = {
        {'-', {"Minus", 189}},       {'_', {"Minus", 189}},        {'=', {"Equal", 187}},
        {'+', {"Equal", 187}},       {',', {"Comma", 188}},        {'<', {"Comma", 188}},
        {'.', {"Period", 190}},      {'>', {"Period", 190}},       {'/', {"Slash", 191}},
        {'?', {"Slash", 191}},       {';', {"Semicolon", 186}},    {':', {"Semicolon", 186}},
        {'\'', {"Quote", 222}},      {'"', {"Quote", 222}},        {'[', {"BracketLeft", 219}},
        {'{', {"BracketLeft", 219}}, {']', {"BracketRight", 221}}, {'}', {"BracketRight", 221}},
        {'\\', {"Backslash", 220}},  {'|', {"Backslash", 220}},    {'`', {"Backquote", 192}},
        {'~', {"Backquote", 192}},   {'!', {"Digit1", 49}},        {'@', {"Digit2", 50}},
        {'#', {"Digit3", 51}},       {'$', {"Digit4", 52}},        {'%', {"Digit5", 53}},
        {'^', {"Digit6", 54}},       {'&', {"Digit7", 55}},        {'*', {"Digit8", 56}},
        {'(', {"Digit9", 57}},       {')', {"Digit0", 48}},
    };
    auto p = punct.find(ch);
    if (p != punct.end()) return KeyDef{n, p->second.first, p->second.second, n};
    if (ch == '\n' || ch == '\r') return named.at("Enter");
    if (ch == '\t') return named.at("Tab");
    return std::nullopt;
}

int modifier_bit(const QString& name) {
    if (name == "Alt") return 1;
    if (name == "Control") return 2;
    if (name == "Meta") return 4;
    if (name == "Shift") return 8;
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- setup and state

Page::Page(BrowserContext* context, std::string target_id, std::string session_id)
    : context_(context), target_id_(std::move(target_id)), session_id_(std::move(session_id)) {}

Page::~Page() {
    if (subscription_ && context_->browser_->connection_)
        context_->browser_->connection_->unsubscribe(subscription_);
}

Connection& Page::conn() const { return *context_->browser_->connection_; }

void Page::initialise() {
    subscription_ =
        conn().subscribe(session_id_, [this](const std::string& m, const Json& p) { on_event(m, p); });
    Json on = Json::object();
    on["enabled"] = true;
    std::vector<int> ids = {conn().send("Page.enable", Json::object(), session_id_),
                            conn().send("Page.setLifecycleEventsEnabled", on, session_id_)};
    int tree_id = conn().send("Page.getFrameTree", Json::object(), session_id_);
    if (context_->options_.viewport) {
        Json metrics = Json::object();
        metrics["width"] = context_->options_.viewport->first;
        metrics["height"] = context_->options_.viewport->second;
        metrics["deviceScaleFactor"] = 1;
        metrics["mobile"] = false;
        ids.push_back(conn().send("Emulation.setDeviceMetricsOverride", metrics, session_id_));
    }
    QDeadlineTimer deadline(15000);
    for (int id : ids) conn().wait_reply(id, deadline, "preparing the page");
    Json tree = conn().wait_reply(tree_id, deadline, "Page.getFrameTree");
    const Json& frame = tree["frameTree"]["frame"];
    main_frame_ = frame.value("id", "");
    if (loader_.empty()) loader_ = frame.value("loaderId", "");
    // The tab's first document was loaded before we listened to its lifecycle: ask it how far
    // it got, so that a wait for its load state does not wait for events long gone.
    const Json ready = raw_evaluate("document.readyState", deadline, "preparing the page");
    if (ready == "interactive" || ready == "complete") lifecycle_[loader_].insert("DOMContentLoaded");
    if (ready == "complete") lifecycle_[loader_].insert("load");
}

void Page::on_event(const std::string& method, const Json& params) {
    auto in_main_frame = [&] { return params.value("frameId", "") == main_frame_; };
    if (method == "Page.lifecycleEvent") {
        if (!in_main_frame()) return;
        const std::string loader = params.value("loaderId", "");
        const std::string name = params.value("name", "");
        if (name == "init") {
            loader_ = loader;
            lifecycle_[loader].clear();
            // Keep the records of the last few documents only.
            while (lifecycle_.size() > 16) {
                auto victim = std::find_if(lifecycle_.begin(), lifecycle_.end(),
                                           [&](const auto& e) { return e.first != loader; });
                if (victim == lifecycle_.end()) break;
                lifecycle_.erase(victim);
            }
        }
        lifecycle_[loader].insert(name);
    } else if (method == "Page.frameNavigated") {
        const auto found = params.find("frame");
        if (found == params.end() || !found->is_object()) return;
        const Json& frame = *found;
        if (frame.contains("parentId")) return;
        main_frame_ = frame.value("id", main_frame_);
        loader_ = frame.value("loaderId", loader_);
        document_url_ = QString::fromStdString(frame.value("unreachableUrl", frame.value("url", "")));
        ++document_serial_;
        ++nav_events_;
        nav_requested_ = false;
        if (nav_started_ == loader_) nav_started_.clear();
        for (auto& l : navigation_listeners_)
            if (l.state->loader.empty()) l.state->loader = loader_;
        // The driver's world of the old document went with it: ask for the new one now, so
        // that the next helper call finds it ready.
        request_world();
    } else if (method == "Page.navigatedWithinDocument") {
        if (!in_main_frame()) return;
        ++nav_events_;
        nav_requested_ = false;
        for (auto& l : navigation_listeners_)
            if (l.state->loader.empty()) l.state->same_document = true;
    } else if (method == "Page.frameRequestedNavigation" || method == "Page.frameScheduledNavigation") {
        if (!in_main_frame() || params.value("disposition", "currentTab") != "currentTab") return;
        // A "javascript:" address (the portal's postback links) runs a script, not a navigation;
        // what that script does is seen on its own.
        if (QString::fromStdString(params.value("url", "")).startsWith("javascript:", Qt::CaseInsensitive))
            return;
        ++nav_events_;
        nav_requested_ = true;
    } else if (method == "Page.frameClearedScheduledNavigation") {
        if (!in_main_frame()) return;
        ++nav_events_;
        nav_requested_ = false;
    } else if (method == "Page.frameStartedNavigating") {
        if (!in_main_frame()) return;
        ++nav_events_;
        const std::string type = params.value("navigationType", "");
        if (type == "sameDocument" || type == "historySameDocument") return;
        nav_requested_ = false;
        const std::string loader = params.value("loaderId", "");
        // A navigation that starts before the one on its way committed cancels it.
        if (!nav_started_.empty() && nav_started_ != loader) {
            superseded_.push_back(nav_started_);
            if (superseded_.size() > 8) superseded_.erase(superseded_.begin());
        }
        nav_started_ = loader;
        nav_loading_ = false;
    } else if (method == "Page.frameStartedLoading") {
        if (in_main_frame() && !nav_started_.empty()) nav_loading_ = true;
    } else if (method == "Page.frameStoppedLoading") {
        // The loading that the started navigation began has ended without a new document (a
        // reply with no content, a download, a cancelled request).
        if (!in_main_frame() || !nav_loading_) return;
        ++nav_events_;
        nav_loading_ = false;
        nav_started_.clear();
    } else if (method == "Page.javascriptDialogOpening") {
        on_dialog(params);
    } else if (method == "Page.javascriptDialogClosed") {
        // "Stay on this page": the navigation that asked is not coming.
        if (unload_question_open_ && !params.value("result", true)) {
            ++nav_events_;
            nav_requested_ = false;
            nav_started_.clear();
        }
        unload_question_open_ = false;
    } else if (method == "Fetch.requestPaused" && serve_blank_) {
        Json p = Json::object();
        p["requestId"] = params.value("requestId", "");
        p["responseCode"] = 200;
        Json headers = Json::array();
        Json h = Json::object();
        h["name"] = "Content-Type";
        h["value"] = "text/html";
        headers.push_back(h);
        p["responseHeaders"] = headers;
        p["body"] = QByteArray("<html><head></head><body></body></html>").toBase64().toStdString();
        try {
            conn().forget(conn().send("Fetch.fulfillRequest", p, session_id_));
        } catch (const std::exception&) {
        }
    } else if (method == "Inspector.detached" || method == "Inspector.targetCrashed") {
        mark_closed();
    }
}

void Page::on_dialog(const Json& params) {
    static const std::map<std::string, DialogType> types = {{"alert", DialogType::Alert},
                                                            {"confirm", DialogType::Confirm},
                                                            {"prompt", DialogType::Prompt},
                                                            {"beforeunload", DialogType::BeforeUnload}};
    Dialog d;
    const auto type = types.find(params.value("type", "alert"));
    d.type = type == types.end() ? DialogType::Alert : type->second;
    d.message = QString::fromStdString(params.value("message", ""));
    d.default_prompt = QString::fromStdString(params.value("defaultPrompt", ""));
    d.url = QString::fromStdString(params.value("url", ""));
    last_dialogs_[d.type] = d;
    // Nobody answering means Cancel: a dialog left open would stop the page for good.
    DialogAnswer answer;
    if (dialog_handler_) {
        try {
            answer = dialog_handler_(d);
        } catch (const std::exception&) {
            answer = DialogAnswer{};
        }
    }
    unload_question_open_ = d.type == DialogType::BeforeUnload;
    Json p = Json::object();
    p["accept"] = answer.accept;
    if (d.type == DialogType::Prompt && answer.accept) p["promptText"] = answer.prompt_text.toStdString();
    try {
        conn().forget(conn().send("Page.handleJavaScriptDialog", p, session_id_));
    } catch (const std::exception&) {
    }
}

std::optional<Dialog> Page::last_dialog(DialogType type) const {
    const auto it = last_dialogs_.find(type);
    if (it == last_dialogs_.end()) return std::nullopt;
    return it->second;
}

const char* dialog_type_name(DialogType type) {
    switch (type) {
        case DialogType::Alert:
            return "alert";
        case DialogType::Confirm:
            return "confirm";
        case DialogType::Prompt:
            return "prompt";
        case DialogType::BeforeUnload:
            return "beforeunload";
    }
    return "alert";
}

void Page::mark_closed() {
    if (closed_) return;
    closed_ = true;
    if (context_->browser_->connection_) conn().mark_session_gone(session_id_);
}

bool Page::is_closed() const { return closed_ || context_->is_closed(); }

void Page::ensure_open() const {
    if (context_->browser_->closed_ || !context_->browser_->is_connected())
        throw TargetClosedError("Browser has been closed");
    if (context_->closed_) throw TargetClosedError("Browser context has been closed");
    if (closed_) throw TargetClosedError("Page has been closed");
}

Json Page::call(const std::string& method, const Json& params, int timeout_ms) {
    ensure_open();
    try {
        return conn().call(method, params, session_id_, limit(timeout_ms));
    } catch (const TargetClosedError&) {
        ensure_open();
        throw;
    }
}

void Page::close() {
    if (is_closed()) return;
    mark_closed();
    try {
        Json params = Json::object();
        params["targetId"] = target_id_;
        conn().call("Target.closeTarget", params, "", 10000);
    } catch (const std::exception&) {
        // The tab may already be gone.
    }
}

// ---------------------------------------------------------------- navigation

void Page::wait_settled(const std::function<bool()>& done, QDeadlineTimer deadline, const std::string& what) {
    for (;;) {
        conn().wait_until(done, deadline, what, [this] { return is_closed(); });
        // Nothing moved since the last look: the answer stands.
        if (nav_events_ == settled_events_) return;
        // A navigation event came since: the page may have asked for another navigation in the
        // same moment (a jump to an anchor and then a submit), which is only known once the
        // page has answered something sent after it.
        const int before = nav_events_;
        try {
            raw_evaluate("0", deadline, what);
        } catch (const TimeoutError&) {
            throw;
        } catch (const TargetClosedError&) {
            throw;
        } catch (const DriverError& e) {
            if (!is_navigation_error(e.what())) throw;
        }
        if (nav_events_ == before) {
            settled_events_ = before;
            if (done()) return;
        }
    }
}

void Page::goto_url(const QString& url, LoadState until, int timeout_ms) {
    ensure_open();
    QDeadlineTimer deadline(limit(timeout_ms));
    const std::string where = "navigating to " + url.toStdString();
    Json params = Json::object();
    params["url"] = url.toStdString();
    params["frameId"] = main_frame_;
    Json r;
    try {
        r = conn().wait_reply(conn().send("Page.navigate", params, session_id_), deadline, where);
    } catch (const TimeoutError&) {
        throw TimeoutError("Timeout " + std::to_string(limit(timeout_ms)) + " ms exceeded " + where);
    } catch (const TargetClosedError&) {
        ensure_open();
        throw;
    }
    const std::string error_text = r.value("errorText", "");
    if (!error_text.empty()) throw DriverError(error_text + " at " + url.toStdString());
    if (!r.contains("loaderId")) return;  // a jump within the same document
    const std::string loader = r["loaderId"].get<std::string>();
    const char* name = lifecycle_name(until);
    // Another navigation (a postback that was still on its way) cancelled ours, or its document
    // came after ours and replaced it.
    auto replaced = [&] {
        return std::find(superseded_.begin(), superseded_.end(), loader) != superseded_.end() ||
               (!lifecycle_[loader].empty() && loader_ != loader);
    };
    // No settling exchange here, unlike the other waits: once our document has committed, a
    // navigation the old document asked for has died with it, and what the new one asks for
    // later is the page's own doing.
    try {
        conn().wait_until(
            [&] {
                return replaced() ||
                       (lifecycle_[loader].count(name) > 0 && loader_ == loader && !navigation_pending());
            },
            deadline, where, [this] { return is_closed(); });
    } catch (const TimeoutError&) {
        throw TimeoutError("Timeout " + std::to_string(limit(timeout_ms)) + " ms exceeded " + where +
                           " (waiting for \"" + name + "\")");
    } catch (const TargetClosedError&) {
        ensure_open();
        throw;
    }
    if (replaced())
        throw DriverError("Navigation to " + url.toStdString() +
                          " was replaced by another navigation of the page");
}

void Page::wait_for_load_state(LoadState state, int timeout_ms) {
    ensure_open();
    const char* name = lifecycle_name(state);
    try {
        wait_settled([&] { return !navigation_pending() && lifecycle_[loader_].count(name) > 0; },
                     QDeadlineTimer(limit(timeout_ms)),
                     std::string("waiting for the \"") + name + "\" state");
    } catch (const TargetClosedError&) {
        ensure_open();
        throw;
    }
}

Page::NavigationWait::NavigationWait(Page* page, LoadState until, int timeout_ms)
    : page_(page), until_(until), deadline_(timeout_ms), state_(std::make_shared<State>()) {
    token_ = page_->next_listener_++;
    page_->navigation_listeners_.push_back(NavigationListener{token_, state_});
}

Page::NavigationWait::NavigationWait(NavigationWait&& other) noexcept
    : page_(other.page_),
      until_(other.until_),
      deadline_(other.deadline_),
      state_(std::move(other.state_)),
      token_(other.token_) {
    other.page_ = nullptr;
}

Page::NavigationWait::~NavigationWait() {
    if (!page_) return;
    std::erase_if(page_->navigation_listeners_,
                  [this](const NavigationListener& l) { return l.token == token_; });
}

void Page::NavigationWait::wait() {
    if (!page_) throw DriverError("This navigation wait was already used");
    Page* page = page_;
    const char* name = lifecycle_name(until_);
    auto state = state_;
    try {
        page->wait_settled(
            [&] {
                if (!state->loader.empty()) return page->lifecycle_[state->loader].count(name) > 0;
                // A jump within the document counts when no other document is on its way.
                return state->same_document && !page->navigation_pending();
            },
            deadline_, std::string("waiting for a navigation (\"") + name + "\")");
    } catch (const TargetClosedError&) {
        page->ensure_open();
        throw;
    }
}

Page::NavigationWait Page::expect_navigation(LoadState until, int timeout_ms) {
    ensure_open();
    return NavigationWait(this, until, limit(timeout_ms));
}

// ---------------------------------------------------------------- evaluation

Json Page::raw_evaluate(const std::string& expression, QDeadlineTimer deadline, const std::string& what,
                        int context_id) {
    ensure_open();
    Json params = Json::object();
    params["expression"] = expression;
    if (context_id) params["contextId"] = context_id;
    params["returnByValue"] = true;
    params["awaitPromise"] = true;
    params["userGesture"] = true;
    Json r;
    try {
        r = conn().wait_reply(conn().send("Runtime.evaluate", params, session_id_), deadline, what);
    } catch (const TargetClosedError&) {
        ensure_open();
        throw;
    }
    if (r.contains("exceptionDetails")) {
        const Json& d = r["exceptionDetails"];
        std::string text;
        if (d.contains("exception") && d["exception"].contains("description"))
            text = d["exception"]["description"].get<std::string>();
        else if (d.contains("exception") && d["exception"].contains("value"))
            text = d["exception"]["value"].dump();
        else
            text = d.value("text", "exception");
        // The message without the script's stack: one line, as it goes into logs.
        const size_t stack = text.find("\n    at ");
        if (stack != std::string::npos) text.erase(stack);
        throw DriverError("Evaluation failed: " + text);
    }
    const Json& result = r["result"];
    if (result.value("type", "") == "undefined" || !result.contains("value")) return Json();
    return result["value"];
}

void Page::request_world() {
    if (world_request_ || closed_) return;
    Json p = Json::object();
    p["frameId"] = main_frame_;
    p["worldName"] = "__velmaran_driver";
    try {
        world_request_ = conn().send("Page.createIsolatedWorld", p, session_id_);
        world_request_serial_ = document_serial_;
    } catch (const std::exception&) {
        world_request_ = 0;
    }
}

int Page::utility_world(QDeadlineTimer deadline, const std::string& what) {
    for (;;) {
        if (world_ && world_serial_ == document_serial_) return world_;
        request_world();
        if (!world_request_) throw TargetClosedError();
        const int id = world_request_;
        const int serial = world_request_serial_;
        Json r;
        try {
            r = conn().wait_reply(id, deadline, what);
        } catch (...) {
            if (world_request_ == id) world_request_ = 0;
            throw;
        }
        if (world_request_ == id) world_request_ = 0;
        // Made for a document that has been replaced meanwhile: ask again.
        if (serial != document_serial_) continue;
        world_ = r.value("executionContextId", 0);
        world_serial_ = serial;
    }
}

Json Page::evaluate_retrying(const std::string& expression, QDeadlineTimer deadline, const std::string& what,
                             bool world) {
    for (;;) {
        try {
            return raw_evaluate(expression, deadline, what, world ? utility_world(deadline, what) : 0);
        } catch (const TargetClosedError&) {
            throw;
        } catch (const TimeoutError&) {
            throw;
        } catch (const DriverError& e) {
            // The document was replaced under the call: try again in the new one.
            if (!is_navigation_error(e.what())) throw;
            if (world) world_ = 0;
            if (deadline.hasExpired()) throw TimeoutError("Timeout exceeded: " + what);
            try {
                conn().wait_until([] { return false; },
                                  QDeadlineTimer(std::min<qint64>(20, deadline.remainingTime())), what,
                                  [this] { return is_closed(); });
            } catch (const TimeoutError&) {
            } catch (const TargetClosedError&) {
                ensure_open();
                throw;
            }
        }
    }
}

Json Page::helper(const std::string& function, const Json& args, QDeadlineTimer deadline,
                  const std::string& what) {
    std::string expression = std::string(detail::kPageHelper) + "." + function + "(";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) expression += ",";
        expression += args[i].dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    expression += ")";
    return evaluate_retrying(expression, deadline, what, true);
}

Json Page::helper_wait(const std::string& function, const Json& args, int timeout_ms,
                       const std::string& what) {
    const int total = limit(timeout_ms);
    QDeadlineTimer deadline(total);
    std::string reason;
    for (;;) {
        Json a = args;
        a.push_back(std::max<qint64>(0, deadline.remainingTime()));
        Json r;
        try {
            // The page keeps its own limit and answers why it gave up; this side allows a
            // moment more for that answer to arrive.
            r = helper(function, a, QDeadlineTimer(std::max<qint64>(0, deadline.remainingTime()) + 250),
                       what);
        } catch (const TimeoutError&) {
            throw TimeoutError("Timeout " + std::to_string(total) + " ms exceeded " + what +
                               (reason.empty() ? "" : " (" + reason + ")"));
        }
        if (r.is_object() && r.contains("timeout")) {
            reason = r.value("reason", "");
            // The document may have been replaced while the page-side wait ran; when time
            // is left, ask again in the new one.
            if (deadline.remainingTime() > 10 && !deadline.hasExpired()) continue;
            throw TimeoutError("Timeout " + std::to_string(total) + " ms exceeded " + what +
                               (reason.empty() ? "" : " (" + reason + ")"));
        }
        if (r.is_object() && r.contains("error")) throw DriverError(r.value("error", "") + " (" + what + ")");
        return r;
    }
}

Json Page::evaluate(const QString& expression, int timeout_ms) {
    return evaluate_retrying(expression.toStdString(), QDeadlineTimer(limit(timeout_ms)),
                             "evaluating a script", false);
}

Json Page::evaluate_function(const QString& function_source, const Json& argument, int timeout_ms) {
    const std::string expression = "(" + function_source.toStdString() + ")(" +
                                   argument.dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
    return evaluate_retrying(expression, QDeadlineTimer(limit(timeout_ms)), "evaluating a function", false);
}

// ---------------------------------------------------------------- elements

void Page::wait_for_selector(const QString& selector, ElementState state, int timeout_ms) {
    Json args = Json::array({selector.toStdString(), state_name(state)});
    try {
        helper_wait("waitFor", args, timeout_ms,
                    std::string("waiting for ") + selector.toStdString() + " to be " + state_name(state));
    } catch (const TimeoutError& e) {
        // Say what came instead: the server's error page, the log-in page, another stage.
        std::string shown;
        try {
            const DocumentInfo info = document_info(2000);
            shown = "; the page is " + info.url.toStdString() +
                    (info.status ? " (HTTP " + std::to_string(info.status) : " (no HTTP status") +
                    ", title \"" + info.title.toStdString() + "\")";
        } catch (const std::exception&) {
        }
        if (shown.empty()) throw;
        throw TimeoutError(e.what() + shown);
    }
}

int Page::count(const QString& selector, int timeout_ms) {
    Json r = helper("count", Json::array({selector.toStdString()}), QDeadlineTimer(limit(timeout_ms)),
                    "counting " + selector.toStdString());
    return r.is_number() ? r.get<int>() : 0;
}

bool Page::is_visible(const QString& selector, int timeout_ms) {
    Json r = helper("isVisible", Json::array({selector.toStdString()}), QDeadlineTimer(limit(timeout_ms)),
                    "checking " + selector.toStdString());
    return r.is_boolean() && r.get<bool>();
}

void Page::fill(const QString& selector, const QString& value, int timeout_ms) {
    const std::string what = "filling " + selector.toStdString();
    QDeadlineTimer deadline(limit(timeout_ms));
    const Json r =
        helper_wait("fill", Json::array({selector.toStdString(), value.toStdString()}), timeout_ms, what);
    if (r != "insert") return;  // set directly (a list, a date)
    // The field has the focus and its whole text selected: the text replaces it as a paste
    // would, and an empty text deletes it as the Delete key does.
    if (value.isEmpty()) {
        keyboard_press("Delete");
        return;
    }
    Json p = Json::object();
    p["text"] = value.toStdString();
    call("Input.insertText", p, static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
}

void Page::scroll_into_view(const QString& selector, int timeout_ms) {
    helper_wait("scrollIntoView", Json::array({selector.toStdString()}), timeout_ms,
                "scrolling " + selector.toStdString() + " into view");
}

QStringList Page::select_option(const QString& selector, const QString& value, int timeout_ms) {
    Json r =
        helper_wait("selectOption", Json::array({selector.toStdString(), value.toStdString()}), timeout_ms,
                    "selecting \"" + value.toStdString() + "\" in " + selector.toStdString());
    QStringList out;
    if (r.is_array())
        for (const auto& v : r) out << QString::fromStdString(v.get<std::string>());
    return out;
}

QString Page::read_text(const QString& selector, const char* kind, const std::string& what, int timeout_ms) {
    Json r = helper_wait("read", Json::array({selector.toStdString(), kind}), timeout_ms,
                         what + " of " + selector.toStdString());
    return r.is_string() ? QString::fromStdString(r.get<std::string>()) : QString();
}

QString Page::inner_text(const QString& selector, int timeout_ms) {
    return read_text(selector, "inner", "reading the text", timeout_ms);
}

QString Page::text_content(const QString& selector, int timeout_ms) {
    return read_text(selector, "text", "reading the text", timeout_ms);
}

QString Page::input_value(const QString& selector, int timeout_ms) {
    return read_text(selector, "value", "reading the value", timeout_ms);
}

bool Page::is_checked(const QString& selector, int timeout_ms) {
    Json r = helper_wait("read", Json::array({selector.toStdString(), "checked"}), timeout_ms,
                         "reading the state of " + selector.toStdString());
    return r.is_boolean() && r.get<bool>();
}

// ---------------------------------------------------------------- input

void Page::wait_ids(const std::vector<int>& ids, const std::string& what) {
    QDeadlineTimer deadline(default_timeout_);
    try {
        for (size_t i = 0; i < ids.size(); ++i) {
            try {
                conn().wait_reply(ids[i], deadline, what);
            } catch (...) {
                for (size_t j = i + 1; j < ids.size(); ++j) conn().forget(ids[j]);
                throw;
            }
        }
    } catch (const TargetClosedError&) {
        ensure_open();
        throw;
    }
}

void Page::mouse_click(double x, double y, int click_count) {
    ensure_open();
    auto event = [&](const char* type, int buttons, int count) {
        Json p = Json::object();
        p["type"] = type;
        p["x"] = x;
        p["y"] = y;
        p["modifiers"] = modifiers_;
        if (std::string(type) != "mouseMoved") {
            p["button"] = "left";
            p["clickCount"] = count;
        }
        p["buttons"] = buttons;
        return conn().send("Input.dispatchMouseEvent", p, session_id_);
    };
    std::vector<int> ids;
    ++nav_events_;  // a click may navigate: the next load-state wait asks the page first
    ids.push_back(event("mouseMoved", 0, 0));
    for (int n = 1; n <= click_count; ++n) {
        ids.push_back(event("mousePressed", 1, n));
        ids.push_back(event("mouseReleased", 0, n));
    }
    wait_ids(ids, "clicking");
}

void Page::click(const QString& selector, const ClickOptions& options) {
    Json point = helper_wait("actionPoint", Json::array({selector.toStdString(), options.force}),
                             options.timeout_ms, "clicking " + selector.toStdString());
    mouse_click(point.value("x", 0.0), point.value("y", 0.0), std::max(1, options.click_count));
}

void Page::check(const QString& selector, bool force, int timeout_ms) {
    QDeadlineTimer deadline(limit(timeout_ms));
    if (is_checked(selector, static_cast<int>(deadline.remainingTime()))) return;
    ClickOptions o;
    o.force = force;
    o.timeout_ms = static_cast<int>(std::max<qint64>(1, deadline.remainingTime()));
    click(selector, o);
    if (!is_checked(selector, static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))))
        throw DriverError("Clicking the checkbox did not change its state: " + selector.toStdString());
}

void Page::send_char(const QString& ch, std::vector<int>& ids) {
    auto def = key_definition(ch);
    Json down = Json::object();
    down["type"] = "keyDown";
    down["modifiers"] = modifiers_;
    if (def) {
        down["key"] = def->key;
        down["code"] = def->code;
        down["windowsVirtualKeyCode"] = def->key_code;
        down["nativeVirtualKeyCode"] = def->key_code;
        const std::string text = def->text.empty() ? ch.toStdString() : def->text;
        down["text"] = text;
        down["unmodifiedText"] = text;
    } else {
        // A character outside the US layout (Persian letters, digits of other scripts): the
        // key events carry the character itself, as an input method would deliver it.
        down["key"] = ch.toStdString();
        down["text"] = ch.toStdString();
        down["unmodifiedText"] = ch.toStdString();
    }
    Json up = down;
    up["type"] = "keyUp";
    up.erase("text");
    up.erase("unmodifiedText");
    ids.push_back(conn().send("Input.dispatchKeyEvent", down, session_id_));
    ids.push_back(conn().send("Input.dispatchKeyEvent", up, session_id_));
}

void Page::keyboard_type(const QString& text, int delay_ms) {
    ensure_open();
    ++nav_events_;
    std::vector<int> ids;
    const auto ucs4 = text.toUcs4();
    for (size_t i = 0; i < static_cast<size_t>(ucs4.size()); ++i) {
        const char32_t cp = ucs4[i];
        const QString ch = QString::fromUcs4(&cp, 1);
        send_char(ch, ids);
        if (delay_ms > 0) {
            wait_ids(ids, "typing");
            ids.clear();
            if (i + 1 < static_cast<size_t>(ucs4.size())) wait_for_timeout(delay_ms);
        }
    }
    wait_ids(ids, "typing");
}

void Page::type(const QString& selector, const QString& text, int delay_ms, int timeout_ms) {
    helper_wait("focus", Json::array({selector.toStdString()}), timeout_ms,
                "focusing " + selector.toStdString());
    keyboard_type(text, delay_ms);
}

void Page::dispatch_key(const QString& key, bool down_only) {
    auto def = key_definition(key);
    if (!def) throw DriverError("Unknown key: \"" + key.toStdString() + "\"");
    Json down = Json::object();
    down["modifiers"] = modifiers_;
    down["key"] = def->key;
    down["code"] = def->code;
    down["windowsVirtualKeyCode"] = def->key_code;
    down["nativeVirtualKeyCode"] = def->key_code;
    const bool chord = (modifiers_ & (1 | 2 | 4)) != 0;
    std::string text = def->text;
    if ((modifiers_ & 8) && text.size() == 1 && text[0] >= 'a' && text[0] <= 'z')
        text = std::string(1, text[0] - 32);
    if (!text.empty() && !chord) {
        down["type"] = "keyDown";
        down["text"] = text;
        down["unmodifiedText"] = text;
    } else {
        down["type"] = "rawKeyDown";
    }
    // Editing shortcuts are carried out by the editor commands the key stands for.
    if ((modifiers_ & 2) && (def->code == "KeyA")) down["commands"] = Json::array({"selectAll"});
    std::vector<int> ids;
    ++nav_events_;  // Enter submits, Tab may post back
    ids.push_back(conn().send("Input.dispatchKeyEvent", down, session_id_));
    if (!down_only) {
        Json up = down;
        up["type"] = "keyUp";
        up.erase("text");
        up.erase("unmodifiedText");
        up.erase("commands");
        ids.push_back(conn().send("Input.dispatchKeyEvent", up, session_id_));
    }
    wait_ids(ids, "pressing " + key.toStdString());
}

void Page::keyboard_press(const QString& chord) {
    ensure_open();
    QStringList parts;
    if (chord.endsWith("++")) {
        parts = chord.left(chord.size() - 2).split('+', Qt::SkipEmptyParts);
        parts << "+";
    } else {
        parts = chord.split('+', Qt::SkipEmptyParts);
    }
    if (parts.isEmpty()) throw DriverError("Unknown key: \"" + chord.toStdString() + "\"");
    const QString key = parts.takeLast();
    const int saved = modifiers_;
    try {
        for (const QString& m : parts) {
            if (!modifier_bit(m)) throw DriverError("Unknown modifier: \"" + m.toStdString() + "\"");
            dispatch_key(m, true);
            modifiers_ |= modifier_bit(m);
        }
        dispatch_key(key);
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
            modifiers_ &= ~modifier_bit(*it);
            auto def = key_definition(*it);
            Json up = Json::object();
            up["type"] = "keyUp";
            up["modifiers"] = modifiers_;
            up["key"] = def->key;
            up["code"] = def->code;
            up["windowsVirtualKeyCode"] = def->key_code;
            wait_ids({conn().send("Input.dispatchKeyEvent", up, session_id_)},
                     "releasing " + it->toStdString());
        }
    } catch (...) {
        modifiers_ = saved;
        throw;
    }
    modifiers_ = saved;
}

void Page::press(const QString& selector, const QString& key, int timeout_ms) {
    if (!selector.isEmpty())
        helper_wait("focus", Json::array({selector.toStdString()}), timeout_ms,
                    "focusing " + selector.toStdString());
    keyboard_press(key);
}

// ---------------------------------------------------------------- the rest

QByteArray Page::screenshot(bool full_page, int timeout_ms) {
    QDeadlineTimer deadline(limit(timeout_ms));
    auto left = [&] { return static_cast<int>(std::max<qint64>(1, deadline.remainingTime())); };
    Json params = Json::object();
    params["format"] = "png";
    // Screenshots are diagnostics kept on disk: a quicker encoding beats a smaller file.
    params["optimizeForSpeed"] = true;
    if (full_page) {
        Json metrics = call("Page.getLayoutMetrics", Json::object(), left());
        const Json& size =
            metrics.contains("cssContentSize") ? metrics["cssContentSize"] : metrics["contentSize"];
        Json clip = Json::object();
        clip["x"] = 0;
        clip["y"] = 0;
        clip["width"] = std::ceil(size.value("width", 800.0));
        clip["height"] = std::ceil(size.value("height", 600.0));
        clip["scale"] = 1;
        params["clip"] = clip;
        // This draws a frame of its own, so it works in a minimised window too.
        params["captureBeyondViewport"] = true;
    } else {
        // A minimised window paints nothing, and a capture of its surface would wait for a
        // frame that never comes: there the picture is asked of the page's view instead.
        const Json hidden =
            evaluate_retrying("document.visibilityState === 'hidden'", deadline, "taking a screenshot", true);
        if (hidden.is_boolean() && hidden.get<bool>()) params["fromSurface"] = false;
    }
    Json r = call("Page.captureScreenshot", params, left());
    return QByteArray::fromBase64(QByteArray::fromStdString(r.value("data", "")));
}

void Page::screenshot(const QString& path, bool full_page, int timeout_ms) {
    const QByteArray png = screenshot(full_page, timeout_ms);
    const QString dir = QFileInfo(path).absolutePath();
    QDir().mkpath(dir);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(png) != png.size())
        throw DriverError("Could not write the screenshot " + path.toStdString() + ": " +
                          f.errorString().toStdString());
}

void Page::wait_for_timeout(int ms) {
    ensure_open();
    try {
        conn().wait_until([] { return false; }, QDeadlineTimer(std::max(0, ms)), "pause",
                          [this] { return is_closed(); });
    } catch (const TimeoutError&) {
        return;
    } catch (const TargetClosedError&) {
        ensure_open();
        throw;
    }
}

QString Page::url() {
    Json r =
        evaluate_retrying("location.href", QDeadlineTimer(default_timeout_), "reading the address", true);
    return r.is_string() ? QString::fromStdString(r.get<std::string>()) : QString();
}

QString Page::title() {
    Json r = evaluate_retrying("document.title", QDeadlineTimer(default_timeout_), "reading the title", true);
    return r.is_string() ? QString::fromStdString(r.get<std::string>()) : QString();
}

DocumentInfo Page::document_info(int timeout_ms) {
    const Json r =
        helper("documentInfo", Json::array(), QDeadlineTimer(limit(timeout_ms)), "reading the page");
    DocumentInfo info;
    info.url = QString::fromStdString(r.value("url", ""));
    info.status = r.value("status", 0);
    info.title = QString::fromStdString(r.value("title", ""));
    // Chrome's own error page stands in for a document that could not be shown: name the
    // address that failed.
    if (info.url.startsWith("chrome-error:") && !document_url_.isEmpty()) info.url = document_url_;
    return info;
}

}  // namespace browser
