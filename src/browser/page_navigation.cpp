// Navigation: opening an address, load states, and waits for the navigation an action causes.
#include <algorithm>

#include "browser/browser.h"

namespace browser {

namespace {

const char* lifecycle_name(LoadState s) { return s == LoadState::Load ? "load" : "DOMContentLoaded"; }

}  // namespace

void Page::wait_settled(const std::function<bool()>& done, QDeadlineTimer deadline, const std::string& what) {
    for (;;) {
        conn().wait_until(done, deadline, what, [this] { return is_closed(); });
        // Nothing moved since the last look: the answer stands.
        if (nav_events_ == settled_events_) return;
        // A navigation event came since: the page may have asked for another navigation in the
        // same moment (a jump to an anchor and then a submit), which is only known once the
        // page has answered something sent after it.
        const int before = nav_events_;
        evaluate_unless_replaced("0", deadline, what);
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
        const int id = conn().send("Page.navigate", params, session_id_);
        // A new tab's preparation completes while its first navigation is under way.
        try {
            if (setup_tree_) finish_setup(true);
        } catch (...) {
            conn().forget(id);
            throw;
        }
        r = conn().wait_reply(id, deadline, where);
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
    ready();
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

void Page::wait_for_opening(LoadState until, int timeout_ms) {
    try {
        wait_for_load_state(until, timeout_ms);
    } catch (const TimeoutError&) {
        throw TimeoutError("Timeout " + std::to_string(limit(timeout_ms)) + " ms exceeded opening " +
                           opening_address_.toStdString() + " (waiting for \"" + lifecycle_name(until) +
                           "\")");
    }
    if (error_document_) throw DriverError("Chrome could not open " + document_url_.toStdString());
}

void Page::wait_for_lifecycle(LoadState state, int timeout_ms) {
    ready();
    const char* name = lifecycle_name(state);
    try {
        conn().wait_until([&] { return !navigation_pending() && lifecycle_[loader_].count(name) > 0; },
                          QDeadlineTimer(limit(timeout_ms)),
                          std::string("waiting for the \"") + name + "\" state",
                          [this] { return is_closed(); });
    } catch (const TargetClosedError&) {
        ensure_open();
        throw;
    }
}

void Page::wait_for_navigation_step(int ms) {
    ready();
    const int before = nav_events_;
    try {
        conn().wait_until([&] { return nav_events_ != before; }, QDeadlineTimer(std::max(0, ms)),
                          "waiting for a navigation step", [this] { return is_closed(); });
    } catch (const TimeoutError&) {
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
    ready();
    return NavigationWait(this, until, limit(timeout_ms));
}

}  // namespace browser
