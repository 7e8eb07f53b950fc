// The page: its target and session, the events that keep its state, evaluation in the page
// and in the driver's own world, and the element queries built on the page helper.
#include <algorithm>

#include "browser/browser.h"
#include "browser/page_detail.h"
#include "browser/page_script.h"

namespace browser {

namespace {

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

}  // namespace

namespace detail {

bool is_navigation_error(const std::string& text) {
    for (const char* m : {"Execution context was destroyed", "Cannot find context with specified id",
                          "Inspected target navigated or closed", "Promise was collected",
                          "Cannot find default execution context"})
        if (text.find(m) != std::string::npos) return true;
    return false;
}

}  // namespace detail

// ---------------------------------------------------------------- setup and state

Page::Page(BrowserContext* context, std::string target_id, std::string session_id)
    : context_(context),
      target_id_(std::move(target_id)),
      session_id_(std::move(session_id)),
      // A tab's main frame goes by its target's id: the lifecycle events that Chrome tells
      // before the frame tree has answered are then kept. The frame tree has the last word.
      main_frame_(target_id_) {}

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
    setup_ids_ = {conn().send("Page.enable", Json::object(), session_id_),
                  conn().send("Page.setLifecycleEventsEnabled", on, session_id_)};
    if (context_->options_.viewport) {
        Json metrics = Json::object();
        metrics["width"] = context_->options_.viewport->first;
        metrics["height"] = context_->options_.viewport->second;
        metrics["deviceScaleFactor"] = 1;
        metrics["mobile"] = false;
        setup_ids_.push_back(conn().send("Emulation.setDeviceMetricsOverride", metrics, session_id_));
    }
    setup_tree_ = conn().send("Page.getFrameTree", Json::object(), session_id_);
}

void Page::finish_setup(bool navigating) {
    if (!setup_tree_) return;
    std::vector<int> ids = std::move(setup_ids_);
    ids.push_back(setup_tree_);
    setup_ids_.clear();
    setup_tree_ = 0;
    QDeadlineTimer deadline(15000);
    Json tree;
    for (size_t i = 0; i < ids.size(); ++i) {
        try {
            Json r = conn().wait_reply(ids[i], deadline, "preparing the page");
            if (i + 1 == ids.size()) tree = std::move(r);
        } catch (const std::exception& e) {
            for (size_t j = i + 1; j < ids.size(); ++j) conn().forget(ids[j]);
            // A page whose events may never have been switched on is never taken for ready:
            // every later call fails at once with the cause.
            setup_error_ = e.what();
            throw;
        }
    }
    const Json& frame = tree["frameTree"]["frame"];
    main_frame_ = frame.value("id", main_frame_);
    if (loader_.empty()) loader_ = frame.value("loaderId", "");
    if (document_serial_ == 0 && frame.contains("unreachableUrl")) {
        // Chrome's error page came before we listened: the address it could not open.
        error_document_ = true;
        document_url_ = QString::fromStdString(frame.value("unreachableUrl", ""));
    }
    // A tab created showing an address that still shows its blank start has that address on
    // its way, begun before we listened: its document is the one to wait for.
    if (!opening_address_.isEmpty() && document_serial_ == 0 && frame.value("url", "") == "about:blank") {
        nav_requested_ = true;
        return;
    }
    // The tab's first document was loaded before we listened to its lifecycle. Chrome tells the
    // events it has passed when they are switched on; where it did not, ask the document how
    // far it got, so that a wait for its load state does not wait for events long gone. A
    // navigation already asked for waits for its own document instead.
    if (navigating || lifecycle_[loader_].count("load") > 0) return;
    const Json ready = raw_evaluate("document.readyState", deadline, "preparing the page");
    if (ready == "interactive" || ready == "complete") lifecycle_[loader_].insert("DOMContentLoaded");
    if (ready == "complete") lifecycle_[loader_].insert("load");
}

void Page::ready() {
    ensure_open();
    if (!setup_error_.empty()) throw DriverError("the page could not be prepared: " + setup_error_);
    if (setup_tree_) finish_setup(false);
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
        error_document_ = frame.contains("unreachableUrl");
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

void Page::mark_closed() {
    if (closed_) return;
    closed_ = true;
    if (setup_tree_ && context_->browser_->connection_) {
        for (int id : setup_ids_) conn().forget(id);
        conn().forget(setup_tree_);
    }
    setup_ids_.clear();
    setup_tree_ = 0;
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
    ready();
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

void Page::bring_to_front(int timeout_ms) {
    ready();
    QDeadlineTimer deadline(limit(timeout_ms));
    auto left = [&] { return static_cast<int>(std::max<qint64>(1, deadline.remainingTime())); };
    Json target = Json::object();
    target["targetId"] = target_id_;
    try {
        const Json window = conn().call("Browser.getWindowForTarget", target, "", left());
        if (window["bounds"].value("windowState", "") == "minimized") {
            // Out of the taskbar first: a minimised window is not brought forward by itself.
            Json bounds = Json::object();
            bounds["windowState"] = "normal";
            Json p = Json::object();
            p["windowId"] = window["windowId"];
            p["bounds"] = bounds;
            conn().call("Browser.setWindowBounds", p, "", left());
        }
    } catch (const TargetClosedError&) {
        ensure_open();
        throw;
    }
    call("Page.bringToFront", Json::object(), left());
}

// ---------------------------------------------------------------- evaluation

Json Page::raw_evaluate(const std::string& expression, QDeadlineTimer deadline, const std::string& what,
                        int context_id) {
    ready();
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

std::optional<Json> Page::evaluate_unless_replaced(const std::string& expression, QDeadlineTimer deadline,
                                                   const std::string& what, int context_id) {
    try {
        return raw_evaluate(expression, deadline, what, context_id);
    } catch (const TimeoutError&) {
        throw;
    } catch (const TargetClosedError&) {
        throw;
    } catch (const DriverError& e) {
        if (!detail::is_navigation_error(e.what())) throw;
        return std::nullopt;
    }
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
    ready();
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
    return evaluate_retrying([&expression](int) { return expression; }, deadline, what, world);
}

Json Page::evaluate_retrying(const std::function<std::string(int world)>& expression, QDeadlineTimer deadline,
                             const std::string& what, bool world) {
    for (;;) {
        try {
            const int context = world ? utility_world(deadline, what) : 0;
            return raw_evaluate(expression(context), deadline, what, context);
        } catch (const TargetClosedError&) {
            throw;
        } catch (const TimeoutError&) {
            throw;
        } catch (const DriverError& e) {
            // The document was replaced under the call: try again in the new one.
            if (!detail::is_navigation_error(e.what())) throw;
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

namespace detail {

std::string helper_arguments(const Json& args) {
    std::string out = "(";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) out += ",";
        out += args[i].dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    return out + ")";
}

std::string helper_call(const std::string& function, const Json& args) {
    return std::string(kPageHelper) + "." + function + helper_arguments(args);
}

}  // namespace detail

namespace {

// What a call by name answers in a world that lacks the helper (it is defined again then).
constexpr const char* kHelperMissing = "__velmaranHelperMissing";

}  // namespace

Json Page::helper(const std::string& function, const Json& args, QDeadlineTimer deadline,
                  const std::string& what) {
    // The helper's definition (some 12 KB of script) goes with the first call in each world
    // only; later calls there name it.
    const std::string call = "." + function + detail::helper_arguments(args);
    for (;;) {
        bool by_name = false;
        int world = 0, serial = -1;
        const Json r = evaluate_retrying(
            [&](int context) {
                world = context;
                serial = world_serial_;
                by_name = helper_world_ == context && helper_serial_ == serial;
                if (!by_name) return std::string(detail::kPageHelper) + call;
                return "(globalThis.__velmaranDriver ? globalThis.__velmaranDriver" + call + " : {" +
                       kHelperMissing + ": true})";
            },
            deadline, what, true);
        if (by_name && r.is_object() && r.contains(kHelperMissing)) {
            helper_world_ = 0;
            continue;
        }
        helper_world_ = world;
        helper_serial_ = serial;
        return r;
    }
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

int Page::count_scrolling_first(const QString& selector, int timeout_ms) {
    Json r = helper("countInView", Json::array({selector.toStdString()}), QDeadlineTimer(limit(timeout_ms)),
                    "counting " + selector.toStdString());
    return r.is_number() ? r.get<int>() : 0;
}

bool Page::is_visible(const QString& selector, int timeout_ms) {
    Json r = helper("isVisible", Json::array({selector.toStdString()}), QDeadlineTimer(limit(timeout_ms)),
                    "checking " + selector.toStdString());
    return r.is_boolean() && r.get<bool>();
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

// ---------------------------------------------------------------- the document

void Page::wait_for_timeout(int ms) {
    ready();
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

bool Page::wait_for_timeout_if_alive(int ms) {
    if (is_closed()) return false;
    const QDeadlineTimer deadline(std::max(0, ms));
    Json params = Json::object();
    params["expression"] = "1";
    params["returnByValue"] = true;
    int id = 0;
    try {
        id = conn().send("Runtime.evaluate", params, session_id_);
    } catch (const std::exception&) {
        return false;
    }
    // The question and the pause run together: a page that answers costs the pause nothing.
    bool answered = false;
    try {
        const Json r = conn().wait_reply(id, deadline, "pause");
        answered = true;
        if (r.contains("exceptionDetails")) return false;
    } catch (const TimeoutError&) {
        // Busy all through the pause: not gone.
    } catch (const TargetClosedError&) {
        return false;
    } catch (const DriverError& e) {
        // A document replaced under the question is a page at work, not a closed one.
        if (!detail::is_navigation_error(e.what())) return false;
        answered = true;
    }
    if (!answered) return !is_closed();
    try {
        conn().wait_until([] { return false; }, deadline, "pause", [this] { return is_closed(); });
    } catch (const TimeoutError&) {
        return true;
    } catch (const std::exception&) {
        return false;
    }
    return true;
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
