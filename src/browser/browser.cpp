#include "browser/browser.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

#include "browser/owner_only.h"
#include "browser/page_script.h"

namespace browser {

namespace {

constexpr int kControlTimeout = 15000;  // limit of the driver's own bookkeeping calls

// A cookie as the saved state lists it (the storageState layout).
Json state_cookie(const Json& c) {
    Json out = Json::object();
    out["name"] = c.value("name", "");
    out["value"] = c.value("value", "");
    out["domain"] = c.value("domain", "");
    out["path"] = c.value("path", "/");
    double expires = c.value("expires", -1.0);
    if (c.value("session", false) || expires <= 0) expires = -1;
    out["expires"] = expires;
    out["httpOnly"] = c.value("httpOnly", false);
    out["secure"] = c.value("secure", false);
    std::string same_site = c.value("sameSite", "Lax");
    out["sameSite"] = same_site;
    return out;
}

// A cookie of the saved state as the protocol takes it.
Json protocol_cookie(const Json& c) {
    Json out = Json::object();
    out["name"] = c.value("name", "");
    out["value"] = c.value("value", "");
    if (c.contains("url")) out["url"] = c["url"];
    if (c.contains("domain")) out["domain"] = c["domain"];
    out["path"] = c.value("path", "/");
    if (c.contains("expires") && c["expires"].is_number() && c["expires"].get<double>() > 0)
        out["expires"] = c["expires"];
    out["httpOnly"] = c.value("httpOnly", false);
    out["secure"] = c.value("secure", false);
    const std::string same_site = c.value("sameSite", "");
    if (same_site == "Strict" || same_site == "Lax" || same_site == "None") out["sameSite"] = same_site;
    return out;
}

// Replaces the file in one step, with access for the current user only: the state holds the
// portal's session cookies.
void write_private_file(const QString& path, const QByteArray& data) {
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir)) throw DriverError("Could not create the folder " + dir.toStdString());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw DriverError("Could not write " + path.toStdString() + ": " + file.errorString().toStdString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(data) != data.size() || !file.commit())
        throw DriverError("Could not write " + path.toStdString() + ": " + file.errorString().toStdString());
    if (!restrict_to_owner(path))
        throw DriverError("Could not restrict " + path.toStdString() + " to the current user");
}

}  // namespace

// ---------------------------------------------------------------- Browser

std::unique_ptr<Browser> Browser::launch(const LaunchOptions& options) {
    const QDeadlineTimer deadline = limit_timer(options.timeout_ms);
    // A plain thread that Qt adopted gets its event dispatcher with its first event loop, and
    // Chrome's process and pipe watchers need one before any wait has run on that thread.
    { QEventLoop dispatcher_for_this_thread; }
    std::unique_ptr<Browser> b(new Browser());
    b->process_ = std::make_unique<ChromeProcess>(options);
    try {
        b->connection_ = std::make_unique<Connection>();
        b->connection_->open(b->process_->take_pipe());
        b->connection_->subscribe(
            "", [raw = b.get()](const std::string& m, const Json& p) { raw->on_event(m, p); });
        // Chrome reads the pipe as soon as it runs: its first answer says that it is ready.
        Json discover = Json::object();
        discover["discover"] = true;
        int id1 = b->connection_->send("Target.setDiscoverTargets", discover);
        int id2 = b->connection_->send("Browser.getVersion");
        b->connection_->wait_reply(id1, deadline, "Target.setDiscoverTargets");
        Json version = b->connection_->wait_reply(id2, deadline, "Browser.getVersion");
        b->version_ = QString::fromStdString(version.value("product", ""));
    } catch (const TimeoutError&) {
        b->abandon();
        throw TimeoutError("Chrome did not answer on its DevTools pipe in time");
    } catch (const TargetClosedError&) {
        b->abandon();
        throw DriverError("Chrome exited before it was ready");
    } catch (...) {
        b->abandon();
        throw;
    }
    return b;
}

Browser::~Browser() { close(); }

void Browser::abandon() {
    // A Chrome that never got ready is owed no grace period.
    if (connection_) connection_->close();
    close();
}

void Browser::abort() {
    aborted_.store(true);
    if (process_) process_->kill_now();
    if (connection_) connection_->interrupt();
}

void Browser::close() {
    if (closed_) return;
    closed_ = true;
    for (auto& c : contexts_) {
        c->closed_ = true;
        for (auto& p : c->pages_) p->mark_closed();
    }
    // Chrome is ended at once, without its orderly shutdown: that only writes out a profile
    // that is removed next, and it took Chrome 250-400 ms on a busy machine.
    if (connection_) connection_->close();
    if (process_) process_->stop(0);
}

bool Browser::is_connected() const {
    return !closed_ && !aborted_ && connection_ && connection_->is_connected() && process_ && process_->running();
}

qint64 Browser::process_id() const { return process_ ? process_->pid() : 0; }

QString Browser::user_data_dir() const { return process_ ? process_->user_data_dir() : QString(); }

void Browser::on_event(const std::string& method, const Json& params) {
    std::string target;
    if (method == "Target.targetDestroyed" || method == "Target.targetCrashed") {
        target = params.value("targetId", "");
    } else if (method == "Target.detachedFromTarget") {
        target = params.value("targetId", "");
        connection_->mark_session_gone(params.value("sessionId", ""));
    } else {
        return;
    }
    for (auto& c : contexts_) c->on_target_gone(target);
}

BrowserContext* Browser::new_context(const ContextOptions& options) {
    if (!is_connected()) throw TargetClosedError("Browser has been closed");
    // The file first: one that cannot serve leaves no half-made context behind.
    Json state;
    const std::string path = options.storage_state_path.toStdString();
    if (!options.storage_state_path.isEmpty()) {
        QFile f(options.storage_state_path);
        if (!f.open(QIODevice::ReadOnly)) throw DriverError("Could not read the state file " + path);
        state = Json::parse(f.readAll().toStdString(), nullptr, false);
        if (state.is_discarded() || !state.is_object())
            throw DriverError("The state file is not valid JSON: " + path);
    }
    Json params = Json::object();
    params["disposeOnDetach"] = true;
    Json r = connection_->call("Target.createBrowserContext", params, "", kControlTimeout);
    std::unique_ptr<BrowserContext> c(new BrowserContext(this, r.value("browserContextId", ""), options));
    BrowserContext* raw = c.get();
    contexts_.push_back(std::move(c));
    if (state.is_object()) {
        try {
            raw->apply_state(state);
        } catch (const Error&) {
            raw->close();
            throw;
        } catch (const std::exception& e) {
            // A member of the wrong kind (a cookie that is no record, a name that is a number).
            raw->close();
            throw DriverError("The state file is not a saved browser state (" + path + "): " + e.what());
        }
    }
    return raw;
}

// ---------------------------------------------------------------- BrowserContext

BrowserContext::BrowserContext(Browser* browser, std::string id, const ContextOptions& options)
    : browser_(browser), id_(std::move(id)), options_(options) {}

BrowserContext::~BrowserContext() = default;

bool BrowserContext::is_closed() const { return closed_ || !browser_->is_connected(); }

Page* BrowserContext::new_page(const QString& address) {
    if (is_closed()) throw TargetClosedError("Browser context has been closed");
    Connection& conn = *browser_->connection_;
    const bool at_address = !address.isEmpty() && address != QStringLiteral("about:blank");
    Json params = Json::object();
    params["url"] = at_address ? address.toStdString() : std::string("about:blank");
    params["browserContextId"] = id_;
    Json created = conn.call("Target.createTarget", params, "", kControlTimeout);
    const std::string target = created.value("targetId", "");
    Json attach = Json::object();
    attach["targetId"] = target;
    attach["flatten"] = true;
    Json attached = conn.call("Target.attachToTarget", attach, "", kControlTimeout);
    std::unique_ptr<Page> page(new Page(this, target, attached.value("sessionId", "")));
    Page* raw = page.get();
    raw->dialog_handler_ = dialog_handler_;
    if (at_address) raw->opening_address_ = address;
    pages_.push_back(std::move(page));
    raw->initialise();
    return raw;
}

std::vector<Page*> BrowserContext::pages() const {
    std::vector<Page*> out;
    for (const auto& p : pages_)
        if (!p->is_closed()) out.push_back(p.get());
    return out;
}

void BrowserContext::set_dialog_handler(DialogHandler handler) {
    dialog_handler_ = std::move(handler);
    for (auto& p : pages_) p->dialog_handler_ = dialog_handler_;
}

void BrowserContext::on_target_gone(const std::string& target_id) {
    for (auto& p : pages_)
        if (p->target_id_ == target_id) p->mark_closed();
}

Json BrowserContext::cookies() {
    if (is_closed()) throw TargetClosedError("Browser context has been closed");
    Json params = Json::object();
    params["browserContextId"] = id_;
    Json r = browser_->connection_->call("Storage.getCookies", params, "", kControlTimeout);
    return r.value("cookies", Json::array());
}

void BrowserContext::add_cookies(const Json& cookies) {
    if (is_closed()) throw TargetClosedError("Browser context has been closed");
    Json list = Json::array();
    for (const auto& c : cookies) list.push_back(protocol_cookie(c));
    if (list.empty()) return;
    Json params = Json::object();
    params["cookies"] = list;
    params["browserContextId"] = id_;
    browser_->connection_->call("Storage.setCookies", params, "", kControlTimeout);
}

void BrowserContext::clear_cookies() {
    if (is_closed()) throw TargetClosedError("Browser context has been closed");
    Json params = Json::object();
    params["browserContextId"] = id_;
    browser_->connection_->call("Storage.clearCookies", params, "", kControlTimeout);
}

Json BrowserContext::storage_state_json() {
    Json state = Json::object();
    Json list = Json::array();
    for (const auto& c : cookies()) list.push_back(state_cookie(c));
    state["cookies"] = list;
    Json origins = Json::array();
    auto known = [&origins](const std::string& origin) {
        return std::any_of(origins.begin(), origins.end(),
                           [&](const Json& o) { return o.value("origin", "") == origin; });
    };
    for (Page* p : pages()) {
        try {
            Json s =
                p->helper("storage", Json::array(), QDeadlineTimer(kControlTimeout), "reading local storage");
            const std::string origin = s.value("origin", "");
            if (origin.empty() || origin == "null" || known(origin)) continue;
            if (s.value("localStorage", Json::array()).empty()) continue;
            origins.push_back(s);
        } catch (const TimeoutError&) {
            throw;
        } catch (const DriverError&) {
            // A page that cannot answer (closing, a crashed renderer) has nothing to add.
        }
    }
    for (const auto& o : remembered_origins_)
        if (!known(o.value("origin", ""))) origins.push_back(o);
    state["origins"] = origins;
    return state;
}

void BrowserContext::storage_state(const QString& path) {
    const Json state = storage_state_json();
    write_private_file(path,
                       QByteArray::fromStdString(state.dump(2, ' ', false, Json::error_handler_t::replace)));
}

void BrowserContext::apply_state(const Json& state) {
    if (state.contains("cookies") && state["cookies"].is_array()) add_cookies(state["cookies"]);
    if (!state.contains("origins") || !state["origins"].is_array()) return;
    Json origins = Json::array();
    for (const auto& o : state["origins"])
        if (o.is_object() && o.contains("origin") && o.value("localStorage", Json::array()).size() > 0)
            origins.push_back(o);
    if (origins.empty()) return;
    remembered_origins_ = origins;
    // Local storage belongs to an origin: visit each one in a scratch tab whose requests we
    // answer ourselves with an empty page, and write the items there.
    Page* scratch = new_page();
    scratch->serve_blank_ = true;
    Json patterns = Json::array();
    Json pattern = Json::object();
    pattern["urlPattern"] = "*";
    patterns.push_back(pattern);
    Json fetch = Json::object();
    fetch["patterns"] = patterns;
    try {
        scratch->call("Fetch.enable", fetch, kControlTimeout);
        for (const auto& o : origins) {
            scratch->goto_url(QString::fromStdString(o.value("origin", "")) + "/",
                              LoadState::DOMContentLoaded, kControlTimeout);
            scratch->evaluate_function(
                "items => { for (const i of items) localStorage.setItem(i.name, i.value); return true; }",
                o["localStorage"], kControlTimeout);
        }
    } catch (...) {
        scratch->close();
        throw;
    }
    scratch->close();
}

void BrowserContext::close() {
    if (closed_) return;
    closed_ = true;
    for (auto& p : pages_) p->mark_closed();
    if (!browser_->is_connected()) return;
    try {
        Json params = Json::object();
        params["browserContextId"] = id_;
        browser_->connection_->call("Target.disposeBrowserContext", params, "", kControlTimeout);
    } catch (const std::exception&) {
        // The context may already be gone with its last window.
    }
}

}  // namespace browser
