#include "browser/connection.h"

#include <QEventLoop>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>

#include "browser/errors.h"

namespace browser {

Connection::Connection(QObject* parent)
    : QObject(parent), socket_(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this)) {
    // Screenshots of long pages arrive as one large message.
    socket_->setMaxAllowedIncomingMessageSize(512LL * 1024 * 1024);
    socket_->setMaxAllowedIncomingFrameSize(512LL * 1024 * 1024);
    connect(socket_, &QWebSocket::textMessageReceived, this, &Connection::on_message);
    connect(socket_, &QWebSocket::disconnected, this, &Connection::on_disconnected);
}

Connection::~Connection() {
    socket_->disconnect(this);
    socket_->abort();
}

void Connection::open(const QUrl& url, int timeout_ms) {
    bool failed = false;
    QString error_text;
    auto c1 = connect(socket_, &QWebSocket::connected, this, [this] {
        connected_ = true;
        wake();
    });
    auto c2 = connect(socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                      [&](QAbstractSocket::SocketError) {
                          failed = true;
                          error_text = socket_->errorString();
                          wake();
                      });
    socket_->open(url);
    const QDeadlineTimer deadline = limit_timer(timeout_ms);
    try {
        while (!connected_ && !failed) {
            if (deadline.hasExpired()) throw TimeoutError("Connecting to the browser timed out");
            run_events(deadline);
        }
    } catch (...) {
        disconnect(c1);
        disconnect(c2);
        throw;
    }
    disconnect(c1);
    disconnect(c2);
    if (!connected_) throw DriverError("Could not connect to the browser: " + error_text.toStdString());
}

void Connection::close() {
    if (socket_->state() != QAbstractSocket::UnconnectedState) socket_->close();
    on_disconnected();
}

void Connection::interrupt() {
    interrupted_.store(true);
    // Posting to an object of another thread is safe; its loop runs the wake-up.
    QMetaObject::invokeMethod(this, [this] { on_disconnected(); }, Qt::QueuedConnection);
}

void Connection::wake() {
    if (!loops_.empty()) loops_.back()->quit();
}

int Connection::send(const std::string& method, const Json& params, const std::string& session) {
    if (!is_connected()) throw TargetClosedError("Browser has been closed");
    if (!session.empty() && session_gone(session)) throw TargetClosedError();
    int id = next_id_++;
    Json message = Json::object();
    message["id"] = id;
    message["method"] = method;
    message["params"] = params;
    if (!session.empty()) message["sessionId"] = session;
    pending_[id] = Pending{session, false, Json()};
    socket_->sendTextMessage(
        QString::fromStdString(message.dump(-1, ' ', false, Json::error_handler_t::replace)));
    socket_->flush();
    return id;
}

Json Connection::wait_reply(int id, QDeadlineTimer deadline, const std::string& what) {
    auto it = pending_.find(id);
    if (it == pending_.end()) throw DriverError("No such call: " + what);
    const std::string session = it->second.session;
    try {
        wait_until([&] { return pending_[id].done; }, deadline, what,
                   [&] { return !session.empty() && session_gone(session); });
    } catch (...) {
        pending_.erase(id);
        throw;
    }
    Json message = std::move(pending_[id].message);
    pending_.erase(id);
    if (message.contains("error")) {
        const Json& e = message["error"];
        std::string text = e.value("message", std::string("protocol error"));
        if (e.contains("data") && e["data"].is_string()) text += " (" + e["data"].get<std::string>() + ")";
        // Calls into a target that is going away answer with these protocol messages.
        if (text.find("Session with given id not found") != std::string::npos ||
            text.find("Target closed") != std::string::npos ||
            text.find("No target with given id") != std::string::npos)
            throw TargetClosedError();
        throw DriverError(what + ": " + text);
    }
    return message.contains("result") ? std::move(message["result"]) : Json::object();
}

Json Connection::call(const std::string& method, const Json& params, const std::string& session,
                      int timeout_ms) {
    int id = send(method, params, session);
    return wait_reply(id, limit_timer(timeout_ms), method);
}

void Connection::forget(int id) { pending_.erase(id); }

void Connection::wait_until(const std::function<bool()>& done, QDeadlineTimer deadline,
                            const std::string& what, const std::function<bool()>& gone) {
    for (;;) {
        if (done()) return;
        if (gone && gone()) throw TargetClosedError();
        if (!is_connected()) throw TargetClosedError("Browser has been closed");
        if (deadline.hasExpired()) throw TimeoutError("Timeout exceeded: " + what);
        run_events(deadline);
    }
}

void Connection::run_events(QDeadlineTimer deadline) {
    QEventLoop loop;
    // The entry leaves the stack however exec() ends, so wake() never reaches a dead loop.
    loops_.push_back(&loop);
    struct Entry {
        std::vector<QEventLoop*>& loops;
        ~Entry() { loops.pop_back(); }
    } entry{loops_};
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(std::max<qint64>(1, deadline.remainingTime()));
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

int Connection::subscribe(const std::string& session, EventHandler handler) {
    int token = next_token_++;
    subscriptions_.push_back(Subscription{token, session, std::move(handler)});
    return token;
}

void Connection::unsubscribe(int token) {
    std::erase_if(subscriptions_, [token](const Subscription& s) { return s.token == token; });
}

void Connection::mark_session_gone(const std::string& session) {
    if (session.empty() || session_gone(session)) return;
    gone_sessions_.push_back(session);
    wake();
}

bool Connection::session_gone(const std::string& session) const {
    return std::find(gone_sessions_.begin(), gone_sessions_.end(), session) != gone_sessions_.end();
}

void Connection::on_message(const QString& text) {
    // A slot of the socket: nothing may leave it as an exception. A message of a shape we do
    // not expect (or a handler that stumbles over one) is passed over; the calls waiting on
    // the connection still end by their reply, their limit or the connection's end.
    try {
        dispatch(text);
    } catch (const std::exception&) {
    }
    wake();
}

void Connection::dispatch(const QString& text) {
    Json message = Json::parse(text.toStdString(), nullptr, false);
    if (message.is_discarded() || !message.is_object()) return;
    const auto id = message.find("id");
    if (id != message.end()) {
        if (!id->is_number_integer()) return;
        auto it = pending_.find(id->get<int>());
        if (it != pending_.end()) {
            it->second.done = true;
            it->second.message = std::move(message);
        }
        return;
    }
    const auto method_field = message.find("method");
    if (method_field == message.end() || !method_field->is_string()) return;
    const std::string method = method_field->get<std::string>();
    const auto session_field = message.find("sessionId");
    const std::string session = session_field != message.end() && session_field->is_string()
                                    ? session_field->get<std::string>()
                                    : std::string();
    static const Json empty = Json::object();
    const auto params_field = message.find("params");
    const Json& params = params_field != message.end() && params_field->is_object() ? *params_field : empty;
    // A handler may subscribe or unsubscribe: walk a copy of the tokens. One handler's
    // trouble does not keep the event from the others.
    std::vector<int> tokens;
    for (const auto& s : subscriptions_)
        if (s.session == session) tokens.push_back(s.token);
    for (int token : tokens) {
        auto it = std::find_if(subscriptions_.begin(), subscriptions_.end(),
                               [token](const Subscription& s) { return s.token == token; });
        if (it == subscriptions_.end()) continue;
        EventHandler handler = it->handler;
        try {
            handler(method, params);
        } catch (const std::exception&) {
        }
    }
}

void Connection::on_disconnected() {
    connected_ = false;
    wake();
}

}  // namespace browser
