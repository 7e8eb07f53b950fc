#include "services/http.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <limits>

namespace http {

namespace {

void append_encoded(QByteArray& out, const QByteArray& utf8) {
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned char c : utf8) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
}

// The time-out in whole milliseconds for the timer. A limit that is no time at all (zero,
// negative, not a number) gives up at once: a timer refuses a negative interval and would
// then never fire, leaving the caller waiting without end. A limit beyond the timer's range
// is cut to it.
int limit_ms(double timeout_s) {
    const double ms = timeout_s * 1000.0 + 0.5;
    if (!(ms >= 1.0)) return 0;
    if (ms >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(ms);
}

int ui_calls = 0;  // the user-interface thread's only
std::function<void()>& ui_calls_done_listener() {
    static std::function<void()> listener;
    return listener;
}

// While a call blocks the user-interface thread, the window keeps repainting but takes no
// input: clicks and keys made meanwhile are dropped, not held back and replayed once the
// call returns (a second press of "save" must not send a second save).
class InputBlocker : public QObject {
public:
    InputBlocker() {
        QCoreApplication* app = QCoreApplication::instance();
        active_ = app && QThread::currentThread() == app->thread();
        if (!active_) return;
        app->installEventFilter(this);
        ++ui_calls;
    }
    ~InputBlocker() override {
        if (!active_) return;
        QCoreApplication::instance()->removeEventFilter(this);
        // What was held back for the end of the calls may go now.
        if (--ui_calls == 0 && ui_calls_done_listener()) ui_calls_done_listener()();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
            case QEvent::Wheel:
            case QEvent::ContextMenu:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
            case QEvent::TabletPress:
            case QEvent::TabletRelease:
                return true;
            default:
                return false;
        }
    }

private:
    bool active_ = false;
};

// A cookie jar that keeps nothing: each backend request is its own exchange and no session
// state may ride along from one call to the next.
class NoCookies : public QNetworkCookieJar {
public:
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
};

QNetworkAccessManager* new_sessionless_manager() {
    auto* nam = new QNetworkAccessManager;
    nam->setCookieJar(new NoCookies);
    return nam;
}

// The thread's kept manager. A plain pointer: its end is tied to the thread's end below, not
// to the order in which thread-local objects are torn down.
thread_local QNetworkAccessManager* t_manager = nullptr;
std::atomic<int> g_managers_alive{0};

void drop_thread_manager() {
    QNetworkAccessManager* nam = t_manager;
    if (!nam) return;
    t_manager = nullptr;
    Q_ASSERT(nam->thread() == QThread::currentThread());
    delete nam;
    --g_managers_alive;
}

}  // namespace

QNetworkAccessManager& thread_manager(std::unique_ptr<QNetworkAccessManager>& one_off) {
    if (t_manager) return *t_manager;
    QCoreApplication* app = QCoreApplication::instance();
    QThread* thread = QThread::currentThread();
    if (!app || thread->isFinished()) {
        one_off.reset(new_sessionless_manager());
        return *one_off;
    }
    t_manager = new_sessionless_manager();
    ++g_managers_alive;
    if (thread == app->thread()) {
        // Called by the application object's destructor on this thread, while the event
        // dispatcher still runs; once per application object.
        qAddPostRoutine(drop_thread_manager);
    } else {
        // `finished` comes from the ending thread itself, for a QThread and for a thread that
        // Qt adopted alike; once, even when a QThread is started again later.
        QObject::connect(thread, &QThread::finished, thread, drop_thread_manager,
                         static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
    }
    return *t_manager;
}

int thread_managers_alive() { return g_managers_alive.load(); }

QByteArray form_encode(const Json& data) {
    QByteArray out;
    if (!data.is_object()) return out;
    for (auto it = data.begin(); it != data.end(); ++it) {
        if (it.value().is_null()) continue;
        if (!out.isEmpty()) out += '&';
        append_encoded(out, QByteArray::fromStdString(it.key()));
        out += '=';
        append_encoded(out, QByteArray::fromStdString(core::json_text_utf8(it.value())));
    }
    return out;
}

QUrl url_with_query(const QString& url, const Json& params) {
    QByteArray query = form_encode(params);
    QByteArray full = url.toUtf8();
    if (!query.isEmpty()) {
        full += full.contains('?') ? '&' : '?';
        full += query;
    }
    return QUrl::fromEncoded(full, QUrl::StrictMode);
}

int ui_thread_calls() { return ui_calls; }

void set_ui_calls_done_listener(std::function<void()> listener) { ui_calls_done_listener() = std::move(listener); }

Outcome send(QNetworkAccessManager& nam, QNetworkRequest request, const QByteArray& verb,
             const QByteArray& body, double timeout_s) {
    Outcome out;
    if (!request.url().isValid() || request.url().scheme().isEmpty() || request.url().host().isEmpty()) {
        out.kind = Outcome::Kind::Error;
        out.error = QStringLiteral("Invalid URL '%1'").arg(request.url().toString());
        return out;
    }
    // Our own time-out decides; Qt's transfer time-out stays off so the two cannot race.
    request.setTransferTimeout(0);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(30);
    // A kept connection carries one request at a time: the next is sent after this reply.
    request.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, false);

    QNetworkReply* reply = nam.sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(limit_ms(timeout_s));
    bool timed_out = false;
    QObject::connect(&idle, &QTimer::timeout, &loop, [&] {
        // The limit may run out in the same turn of the loop in which the reply ended: a reply
        // that is in is a reply, not a time-out.
        if (reply->isFinished()) return;
        timed_out = true;
        reply->abort();
    });
    // Any movement of data restarts the limit: it applies to each wait, not to the total.
    auto restart = [&idle](qint64, qint64) { idle.start(); };
    QObject::connect(reply, &QNetworkReply::downloadProgress, &idle, restart);
    QObject::connect(reply, &QNetworkReply::uploadProgress, &idle, restart);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    idle.start();
    if (!reply->isFinished()) {
        InputBlocker no_input;
        loop.exec();
    }
    idle.stop();

    const auto error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (timed_out) {
        out.kind = Outcome::Kind::Timeout;
    } else if (status.isValid() &&
               (error == QNetworkReply::NoError || error >= QNetworkReply::ContentAccessDenied)) {
        // A reply came (any HTTP status): its body decides, not the status.
        out.kind = Outcome::Kind::Reply;
        out.status = status.toInt();
        out.body = reply->readAll();
    } else if (error == QNetworkReply::TimeoutError) {
        out.kind = Outcome::Kind::Timeout;
    } else {
        out.kind = Outcome::Kind::Error;
        out.error = reply->errorString();
    }
    // Deleted here rather than later: a worker thread may have no event loop to do it.
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    delete reply;
    return out;
}

}  // namespace http
