#include "browser/connection.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "browser/errors.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QSocketNotifier>
#include <errno.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace browser {

namespace {

constexpr qsizetype kReadChunk = 256 * 1024;

// VELMARAN_DEVTOOLS_TRACE=1 writes every command, reply and event to stderr: the time since
// the first one, the id, the method (a reply is named after its command), the session's
// first characters and the size. Never a parameter or a result: those hold the portal's
// passwords and the customers' data.
bool tracing() {
    static const bool on = qEnvironmentVariableIntValue("VELMARAN_DEVTOOLS_TRACE") != 0;
    return on;
}

void trace(const char* direction, int id, const std::string& method, const std::string& session,
           qsizetype size) {
    static QElapsedTimer since;
    if (!since.isValid()) since.start();
    std::fprintf(stderr, "devtools %9.3f %s %5d %-36s %.8s %lld\n", double(since.nsecsElapsed()) / 1e6,
                 direction, id, method.c_str(), session.c_str(), static_cast<long long>(size));
}

#ifndef Q_OS_WIN
// Writes what the pipe takes now. A write to a pipe whose reader has gone raises SIGPIPE,
// which would end the whole desk: the signal is held back for this thread during the write
// and, when the write raised it, taken away unseen.
qsizetype write_some(int fd, const char* data, qsizetype size, bool& broken) {
    sigset_t pipe_signal, old;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
    sigset_t pending;
    sigpending(&pending);
    const bool pending_before = sigismember(&pending, SIGPIPE);
    ssize_t n;
    do {
        n = ::write(fd, data, size_t(size));
    } while (n < 0 && errno == EINTR);
    const int error = errno;
    if (n < 0 && error == EPIPE && !pending_before) {
        const timespec none = {0, 0};
        sigtimedwait(&pipe_signal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    broken = n < 0 && error != EAGAIN && error != EWOULDBLOCK;
    return n < 0 ? 0 : qsizetype(n);
}
#endif

}  // namespace

void close_pipe_ends(PipeEnds& ends) {
    for (qintptr* end : {&ends.to_browser, &ends.from_browser}) {
        if (*end == -1) continue;
#ifdef Q_OS_WIN
        ::CloseHandle(reinterpret_cast<HANDLE>(*end));
#else
        ::close(int(*end));
#endif
        *end = -1;
    }
}

Connection::Connection(QObject* parent) : QObject(parent) {}

Connection::~Connection() { close(); }

void Connection::open(PipeEnds ends) {
    close();
    ends_ = ends;
    connected_ = true;
#ifdef Q_OS_WIN
    reader_stop_ = false;
    reader_ = ::CreateThread(nullptr, 0, &Connection::read_pipe, this, 0, nullptr);
    if (!reader_) on_disconnected();
#else
    read_notifier_ = new QSocketNotifier(ends_.from_browser, QSocketNotifier::Read, this);
    connect(read_notifier_, &QSocketNotifier::activated, this, &Connection::on_readable);
    write_notifier_ = new QSocketNotifier(ends_.to_browser, QSocketNotifier::Write, this);
    write_notifier_->setEnabled(false);
    connect(write_notifier_, &QSocketNotifier::activated, this, &Connection::on_writable);
#endif
}

void Connection::close() {
#ifdef Q_OS_WIN
    if (reader_) {
        // The reader may sit in a blocking read: cancel it until the thread has ended.
        reader_stop_ = true;
        do {
            ::CancelSynchronousIo(reader_);
        } while (::WaitForSingleObject(reader_, 20) == WAIT_TIMEOUT);
        ::CloseHandle(reader_);
        reader_ = nullptr;
    }
#else
    delete read_notifier_;
    read_notifier_ = nullptr;
    delete write_notifier_;
    write_notifier_ = nullptr;
#endif
    close_pipe_ends(ends_);
    in_.clear();
    searched_ = 0;
    out_.clear();
    on_disconnected();
}

#ifdef Q_OS_WIN
unsigned long __stdcall Connection::read_pipe(void* self) {
    auto* c = static_cast<Connection*>(self);
    HANDLE pipe = reinterpret_cast<HANDLE>(c->ends_.from_browser);
    std::vector<char> buffer(kReadChunk);
    DWORD n = 0;
    while (!c->reader_stop_ && ::ReadFile(pipe, buffer.data(), DWORD(buffer.size()), &n, nullptr) && n > 0) {
        QByteArray chunk(buffer.data(), qsizetype(n));
        QMetaObject::invokeMethod(
            c, [c, chunk] { c->received(chunk.constData(), chunk.size()); }, Qt::QueuedConnection);
    }
    // Chrome has gone (or we are closing): the connection ends on its own thread.
    QMetaObject::invokeMethod(c, [c] { c->on_disconnected(); }, Qt::QueuedConnection);
    return 0;
}

void Connection::write_message(std::string&& text) {
    // Chrome takes commands as fast as we make them; the pipe's buffer (a megabyte) holds them
    // meanwhile. A write fails at once once Chrome has gone.
    text.push_back('\0');
    HANDLE pipe = reinterpret_cast<HANDLE>(ends_.to_browser);
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        DWORD n = 0;
        if (!::WriteFile(pipe, data, DWORD(left), &n, nullptr)) {
            on_disconnected();
            return;
        }
        data += n;
        left -= n;
    }
}
#else
void Connection::on_readable() {
    const int fd = int(ends_.from_browser);
    for (;;) {
        const qsizetype had = in_.size();
        in_.resize(had + kReadChunk);
        ssize_t n;
        do {
            n = ::read(fd, in_.data() + had, size_t(kReadChunk));
        } while (n < 0 && errno == EINTR);
        in_.resize(had + std::max<ssize_t>(n, 0));
        if (n > 0 && n == kReadChunk) continue;  // there may be more
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            // Chrome has gone: what it sent before still counts.
            if (read_notifier_) read_notifier_->setEnabled(false);
            received(nullptr, 0);
            on_disconnected();
            return;
        }
        break;
    }
    received(nullptr, 0);
}

void Connection::on_writable() {
    bool broken = false;
    const qsizetype n = write_some(int(ends_.to_browser), out_.constData(), out_.size(), broken);
    out_.remove(0, n);
    if (broken) {
        out_.clear();
        on_disconnected();
    }
    if (out_.isEmpty() && write_notifier_) write_notifier_->setEnabled(false);
}

void Connection::write_message(std::string&& text) {
    text.push_back('\0');
    if (!out_.isEmpty()) {
        out_.append(text.data(), qsizetype(text.size()));
        return;
    }
    bool broken = false;
    const qsizetype n = write_some(int(ends_.to_browser), text.data(), qsizetype(text.size()), broken);
    if (broken) {
        on_disconnected();
        return;
    }
    if (n < qsizetype(text.size())) {
        // The pipe is full (Chrome is busy): the rest goes when it can take more.
        out_.append(text.data() + n, qsizetype(text.size()) - n);
        write_notifier_->setEnabled(true);
    }
}
#endif

void Connection::received(const char* data, qsizetype size) {
    if (size > 0) in_.append(data, size);
    // Only the bytes that came since the last look can hold a new end of message.
    const char* base = in_.constData();
    const auto* first =
        static_cast<const char*>(std::memchr(base + searched_, '\0', size_t(in_.size() - searched_)));
    if (!first) {
        searched_ = in_.size();
        return;
    }
    const qsizetype end = qsizetype(std::string_view(base, size_t(in_.size())).rfind('\0'));
    // Whole messages leave the buffer before any handler runs, so that a handler that waits
    // (and so reads more) finds the buffer in order.
    QByteArray whole;
    if (end == in_.size() - 1) {
        whole.swap(in_);
    } else {
        whole = in_.left(end + 1);
        in_.remove(0, end + 1);
    }
    searched_ = 0;
    const char* at = whole.constData();
    const char* const stop = at + whole.size();
    while (at < stop) {
        const char* nul = static_cast<const char*>(std::memchr(at, '\0', size_t(stop - at)));
        if (!nul) break;
        // Nothing may leave here as an exception. A message of a shape we do not expect (or a
        // handler that stumbles over one) is passed over; the calls waiting on the connection
        // still end by their reply, their limit or the connection's end.
        try {
            dispatch(at, nul);
        } catch (const std::exception&) {
        }
        at = nul + 1;
    }
    wake();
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
    pending_[id] = Pending{session, false, Json(), tracing() ? method : std::string()};
    std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (tracing()) trace(">", id, method, session, qsizetype(text.size()));
    write_message(std::move(text));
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

void Connection::dispatch(const char* begin, const char* end) {
    Json message = Json::parse(begin, end, nullptr, false);
    if (message.is_discarded() || !message.is_object()) return;
    const auto id = message.find("id");
    if (id != message.end()) {
        if (!id->is_number_integer()) return;
        auto it = pending_.find(id->get<int>());
        if (tracing())
            trace(message.contains("error") ? "<!" : "< ", id->get<int>(),
                  it != pending_.end() ? it->second.method : std::string("(forgotten)"),
                  it != pending_.end() ? it->second.session : std::string(), end - begin);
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
    if (tracing()) {
        // A page's lifecycle is told by its step's name (no page data).
        const std::string step = method == "Page.lifecycleEvent" ? " " + params.value("name", "") : "";
        trace("<e", 0, method + step, session, end - begin);
    }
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
