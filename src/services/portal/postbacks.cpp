#include "services/portal/postbacks.h"

#include <QDeadlineTimer>

#include "core/log.h"
#include "services/portal/page_helpers.h"
#include "services/portal/wizard_stages.h"

namespace portal {

namespace {

// Installs the watcher once per document and answers its counts. Full postbacks: every form
// submission that goes ahead (a submit event nobody cancelled, or the form's submit()).
// Partial ones: the PageRequestManager's begin and end of each request, once the page has
// one (a page without partial rendering never starts it).
const char* WATCHER = R"JS((() => {
  let s = window.__velmaranPostbacks;
  if (!s) {
    s = window.__velmaranPostbacks = { token: Math.random().toString(36).slice(2) + Date.now(),
      submits: 0, begun: 0, ended: 0, error: '', status: 0, title: '', manager: null };
    const submit = HTMLFormElement.prototype.submit;
    HTMLFormElement.prototype.submit = function () { s.submits++; return submit.apply(this, arguments); };
    window.addEventListener('submit', e => { if (!e.defaultPrevented) s.submits++; });
  }
  const PRM = window.Sys && Sys.WebForms && Sys.WebForms.PageRequestManager;
  if (!s.manager && PRM && PRM._instance) {
    s.manager = PRM._instance;
    s.manager.add_beginRequest(() => { s.begun++; });
    s.manager.add_endRequest((sender, args) => {
      const e = args.get_error();
      s.error = ''; s.status = 0; s.title = '';
      if (e) {
        let status = 0, body = '';
        try { const r = args.get_response(); status = r.get_statusCode(); body = r.get_responseData() || ''; } catch (x) {}
        const m = /<title>([\s\S]*?)<\/title>/i.exec(body);
        s.status = e.httpStatusCode || status || 500;  // the framework's own status of the error
        s.title = (m ? m[1] : String(e.message || e).replace(/^Sys\.WebForms\.\w+Exception:\s*/, '')).trim();
        s.error = String(e.message || e);
      }
      s.ended++;
    });
  }
  const nav = performance.getEntriesByType('navigation')[0];
  return { token: s.token, submits: s.submits, begun: s.begun, ended: s.ended,
           async: !!(s.manager && s.manager.get_isInAsyncPostBack()), error: s.error, status: s.status, title: s.title,
           document: (nav && nav.responseStatus) || 0, loading: document.readyState === 'loading' };
})())JS";

struct WatcherState {
    PostbackProbe at;
    long long ended = 0;
    bool in_async = false;
    QString error, title;
    int status = 0;
    int document_status = 0;  // the HTTP status of the document it was read in (0: not known)
    bool loading = false;     // that document was still being parsed
};

// Reads the watcher; `after_timers` first lets the page's pending timers run (an
// AutoPostBack's __doPostBack comes from a timer), in the same exchange. `first`, when given,
// is an expression run before that, only in the document the token names (an exchange that
// a navigation overtakes runs again in the new document, where it must not act).
WatcherState read_watcher(browser::Page* page, int timeout_ms = -1, bool after_timers = false,
                          const QString& first = {}, const std::string& token = {}) {
    const QString watcher = QString::fromUtf8(WATCHER);
    QString expression =
        after_timers ? QStringLiteral("new Promise(r => setTimeout(r, 0)).then(() => ") + watcher + ')'
                     : watcher;
    if (!first.isEmpty())
        expression = QStringLiteral(
                         "((window.__velmaranPostbacks && window.__velmaranPostbacks.token === %1) "
                         "&& (%2), %3)")
                         .arg(QString::fromStdString(Json(token).dump()), first, expression);
    const Json j = page->evaluate(expression, timeout_ms);
    WatcherState s;
    if (!j.is_object()) return s;
    s.at.token = j.value("token", std::string());
    s.at.submits = j.value("submits", 0LL);
    s.at.begun = j.value("begun", 0LL);
    s.ended = j.value("ended", 0LL);
    s.in_async = j.value("async", false);
    s.error = QString::fromStdString(j.value("error", std::string()));
    s.title = QString::fromStdString(j.value("title", std::string()));
    s.status = j.value("status", 0);
    s.document_status = j.value("document", 0);
    s.loading = j.value("loading", false);
    return s;
}

bool started_since(const WatcherState& s, const PostbackProbe& probe) {
    return s.at.token != probe.token || s.at.submits > probe.submits || s.at.begun > probe.begun ||
           s.in_async;
}

// The reading of a new document takes a moment of its own even when the postback's wait is
// nearly over: without it a refusal page that came at the last moment would go unseen.
constexpr int kDocumentReadMs = 2000;

// The new document the full postback brought: the portal's error page ends the flow.
void check_document(browser::Page* page, int timeout_ms) {
    const browser::DocumentInfo info = page->document_info(timeout_ms);
    if (info.status < 500) return;
    // The framework's error page: its title, and the error's own words where the title is
    // only the status ("Error 500").
    QString title = info.title.simplified();
    const Json said = page->evaluate(
        QStringLiteral("(() => { const e = document.querySelector('h2.exceptionMessage, h2 > i'); "
                       "return e ? e.textContent.replace(/\\s+/g, ' ').trim() : ''; })()"),
        timeout_ms);
    const QString message = said.is_string() ? QString::fromStdString(said.get<std::string>()) : QString();
    if (!message.isEmpty() && !title.contains(message))
        title = title.isEmpty() ? message : title + QStringLiteral(": ") + message;
    throw PortalRefusedError(info.status, title);
}

}  // namespace

PortalRefusedError::PortalRefusedError(int status_code, const QString& page_title)
    : std::runtime_error(QStringLiteral("سامانه درخواست را نپذیرفت (HTTP %1): %2")
                             .arg(status_code)
                             .arg(page_title)
                             .toStdString()),
      status(status_code),
      title(page_title) {}

PostbackProbe postback_probe(browser::Page* page) { return read_watcher(page).at; }

PostbackKind wait_postback_end(browser::Page* page, const PostbackProbe& probe, int timeout_ms) {
    const QDeadlineTimer deadline(std::max(0, timeout_ms));
    const auto left = [&] { return int(std::max<qint64>(1, deadline.remainingTime())); };
    for (;;) {
        WatcherState s;
        try {
            s = read_watcher(page, left());
        } catch (const browser::TimeoutError&) {
            // A page too busy to answer within the limit (its scripts at work, a document on
            // its way): the wait ran out, which is no failure and no closed page.
            return PostbackKind::None;
        }
        if (s.at.token != probe.token) {
            // A new document: the full postback's answer. Its status came with the reading: a
            // document the server answered well is left alone to load now (a question sent
            // while it loads waits for it), and the flow's pause comes at once. An error page,
            // or a document whose status is not known, is read whole once it has its DOM.
            const bool read_document = s.document_status >= 500 || s.document_status == 0;
            try {
                if (read_document)
                    page->wait_for_load_state(browser::LoadState::DOMContentLoaded, left());
                else if (s.loading)
                    page->wait_for_lifecycle(browser::LoadState::DOMContentLoaded, left());
            } catch (const browser::TimeoutError&) {
                return PostbackKind::None;
            }
            if (!read_document) return PostbackKind::Full;
            try {
                check_document(page, std::max(left(), kDocumentReadMs));
            } catch (const browser::TimeoutError&) {
                return PostbackKind::None;
            }
            return PostbackKind::Full;
        }
        if (s.at.submits <= probe.submits && s.at.begun > probe.begun && !s.in_async &&
            s.ended >= s.at.begun) {
            if (!s.error.isEmpty()) throw PortalRefusedError(s.status, s.title.isEmpty() ? s.error : s.title);
            return PostbackKind::Partial;
        }
        if (deadline.hasExpired()) return PostbackKind::None;
        // Read again in a moment, or as soon as a navigation moves on (its new document is
        // then read at once).
        page->wait_for_navigation_step(20);
    }
}

bool settle_postback(browser::Page* page, const PostbackProbe& probe, const QString& first) {
    // A page that is too busy to say whether a postback started (its handler still running) is
    // asked again until it answers, within the postback's limit: a busy page is neither a
    // failure nor a closed one. The action goes with the first question only.
    const QDeadlineTimer deadline(POSTBACK_TIMEOUT);
    const auto left = [&] { return int(std::max<qint64>(1, deadline.remainingTime())); };
    QString action = first;
    for (;;) {
        try {
            const WatcherState s = read_watcher(page, left(), true, action, probe.token);
            if (!started_since(s, probe)) return false;
            break;
        } catch (const browser::TimeoutError&) {
            action.clear();
            if (deadline.hasExpired()) return false;
        }
    }
    wait_postback_end(page, probe, left());
    return true;
}

void commit_field(browser::Page* page, const QString& selector) {
    const PostbackProbe probe = postback_probe(page);
    page->evaluate_function(QStringLiteral("sel => { const e = document.querySelector(sel); if (e && "
                                           "document.activeElement === e) e.blur(); }"),
                            Json(selector.toStdString()));
    settle_postback(page, probe);
}

// ---------------------------------------------------------------- values kept across postbacks

QString StageValues::field_name(const QString& selector) {
    QString name = selector;
    const QString prefix = QString::fromLatin1(CONTROL_PREFIX);
    if (name.startsWith(prefix)) return name.mid(prefix.size());
    if (name.startsWith('#')) name.remove(0, 1);
    return name;
}

std::vector<QString> StageValues::read_all() {
    Json items = Json::array();
    for (const auto& v : values_) items.push_back({v.selector.toStdString(), int(v.kind)});
    const Json r = page_->evaluate_function(QStringLiteral(R"JS(items => items.map(([sel, kind]) => {
  const e = document.querySelector(sel);
  if (!e) return '\u0000missing';
  if (kind === 0 || kind === 1) return String(e.value);
  if (kind === 2) return e.checked ? '1' : '0';
  try {
    const d = e.getContext('2d').getImageData(0, 0, e.width, e.height).data;
    for (let i = 3; i < d.length; i += 4) if (d[i]) return '1';
  } catch (x) { return '?'; }
  return '0';
}))JS"),
                                            items);
    std::vector<QString> out;
    for (const auto& x : r)
        out.push_back(x.is_string() ? QString::fromStdString(x.get<std::string>()) : QString());
    return out;
}

void StageValues::fill(const QString& selector, const QString& value) {
    if (value.isEmpty()) return;
    page_->fill(selector, value, ELEMENT_TIMEOUT);
    keep_current(selector, Kind::Text,
                 [this, selector, value] { page_->fill(selector, value, ELEMENT_TIMEOUT); });
}

void StageValues::keep_current(const QString& selector, Kind kind, std::function<void()> set_again) {
    values_.push_back({selector, kind, QString(), std::move(set_again)});
    values_.back().expected = read_all().back();
}

void StageValues::keep(const QString& selector, Kind kind, const QString& expected,
                       std::function<void()> set_again) {
    values_.push_back({selector, kind, expected, std::move(set_again)});
}

void StageValues::read_back() {
    std::vector<bool> set_again(values_.size(), false);
    for (;;) {
        const std::vector<QString> now = read_all();
        size_t lost = 0;
        while (lost < values_.size() && now[lost] == values_[lost].expected) ++lost;
        if (lost == values_.size()) return;
        const QString field = field_name(values_[lost].selector);
        if (set_again[lost]) {
            const QString line =
                QStringLiteral(
                    "⚠️ مقدار %1 پس از بارگذاری مجدد صفحه حفظ نشد")
                    .arg(field);
            logging::warning(line);
            throw std::runtime_error(line.toStdString());
        }
        logging::warning(QStringLiteral("⚠️ مقدار %1 پس از بارگذاری مجدد صفحه از دست رفته "
                                        "بود؛ "
                                        "دوباره "
                                        "تنظیم می‌شود")
                             .arg(field));
        set_again[lost] = true;
        values_[lost].set_again();
    }
}

}  // namespace portal
