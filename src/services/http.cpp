#include "services/http.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <limits>

#include "services/http_wait.h"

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

int ui_calls = 0;  // the user-interface thread's only
std::function<void()>& ui_calls_done_listener() {
    static std::function<void()> listener;
    return listener;
}

}  // namespace

namespace detail {

// A timer refuses a negative interval and would then never fire, leaving the caller waiting
// without end.
int limit_ms(double timeout_s) {
    const double ms = timeout_s * 1000.0 + 0.5;
    if (!(ms >= 1.0)) return 0;
    if (ms >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(ms);
}

InputBlocker::InputBlocker() {
    QCoreApplication* app = QCoreApplication::instance();
    active_ = app && QThread::currentThread() == app->thread();
    if (!active_) return;
    app->installEventFilter(this);
    ++ui_calls;
}

InputBlocker::~InputBlocker() {
    if (!active_) return;
    QCoreApplication::instance()->removeEventFilter(this);
    // What was held back for the end of the calls may go now.
    if (--ui_calls == 0 && ui_calls_done_listener()) ui_calls_done_listener()();
}

bool InputBlocker::eventFilter(QObject*, QEvent* event) {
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

QString invalid_url_error(const QUrl& url) {
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return QStringLiteral("Invalid URL '%1'").arg(url.toString());
    return {};
}

}  // namespace detail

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

void set_ui_calls_done_listener(std::function<void()> listener) {
    ui_calls_done_listener() = std::move(listener);
}

Outcome send(QNetworkAccessManager& nam, QNetworkRequest request, const QByteArray& verb,
             const QByteArray& body, double timeout_s) {
    Outcome out;
    out.error = detail::invalid_url_error(request.url());
    if (!out.error.isEmpty()) return out;
    // Our own time-out decides; Qt's transfer time-out stays off so the two cannot race.
    request.setTransferTimeout(0);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    // A kept connection carries one request at a time: the next is sent after this reply.
    request.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, false);

    QNetworkReply* reply = nam.sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(detail::limit_ms(timeout_s));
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
        detail::InputBlocker no_input;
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
