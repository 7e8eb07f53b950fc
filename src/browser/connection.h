#pragma once
// The DevTools protocol over Chrome's pipe (--remote-debugging-pipe: Chrome reads commands on
// its descriptor 3 and writes replies and events on its descriptor 4, each message JSON text
// ending with a NUL byte): message ids, replies, events, and the flattened sessions of
// attached targets (each message carries its session id). No port is opened, so no other
// local process can reach the browser. Every blocking call waits in a local event loop on the
// calling thread until its reply, the awaited event, its limit or the end of the connection,
// so the thread keeps reading the pipe meanwhile. Created, used and destroyed on one thread.

#include <QDeadlineTimer>
#include <QByteArray>
#include <QObject>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

class QEventLoop;
class QSocketNotifier;

namespace browser {

using Json = nlohmann::ordered_json;

// The driver's ends of the pipe: descriptors on Unix, HANDLEs on Windows.
struct PipeEnds {
    qintptr to_browser = -1;    // what we write, Chrome reads
    qintptr from_browser = -1;  // what Chrome writes, we read
};
// Closes whichever of the ends are open.
void close_pipe_ends(PipeEnds& ends);

// A deadline `ms` from now. A negative limit means no time at all, never "no end": every
// wait of the driver ends.
inline QDeadlineTimer limit_timer(int ms) { return QDeadlineTimer(qint64(ms < 0 ? 0 : ms)); }

class Connection : public QObject {
    Q_OBJECT
public:
    explicit Connection(QObject* parent = nullptr);
    ~Connection() override;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Starts speaking over the two ends, which it owns from now on (and closes). On Unix they
    // must be non-blocking.
    void open(PipeEnds ends);
    // Closes both ends (Chrome reads the end of its input). Idempotent.
    void close();
    bool is_connected() const { return connected_ && !interrupted_; }
    // Any thread: ends the connection for its own thread. Every waiting and later call fails
    // with TargetClosedError; the waiting ones are woken at once.
    void interrupt();

    // Sends one command (session "" is the browser itself) and returns its id.
    int send(const std::string& method, const Json& params = Json::object(), const std::string& session = {});
    // Waits for the reply of a sent command: its result, or DriverError with the protocol's
    // message, TimeoutError at the deadline, TargetClosedError when the connection or the
    // session ended first.
    Json wait_reply(int id, QDeadlineTimer deadline, const std::string& what);
    // send + wait_reply.
    Json call(const std::string& method, const Json& params, const std::string& session, int timeout_ms);
    // Drops interest in a reply that will not be waited for.
    void forget(int id);

    // Runs the local event loop until done() holds. Throws TimeoutError(what) at the deadline
    // and TargetClosedError when the connection ends or gone() turns true.
    void wait_until(const std::function<bool()>& done, QDeadlineTimer deadline, const std::string& what,
                    const std::function<bool()>& gone = {});

    using EventHandler = std::function<void(const std::string& method, const Json& params)>;
    // Handlers get the events of one session ("" = browser-level events). Returns a token.
    int subscribe(const std::string& session, EventHandler handler);
    void unsubscribe(int token);

    // A session whose target went away: its waiting calls end with TargetClosedError.
    void mark_session_gone(const std::string& session);
    bool session_gone(const std::string& session) const;

private:
    // The bytes that arrived: whole messages are handled, the rest waits for its end.
    void received(const char* data, qsizetype size);
    void dispatch(const char* begin, const char* end);
    void write_message(std::string&& text);
    void on_disconnected();
    void wake();
    // Handles events until woken or until the deadline.
    void run_events(QDeadlineTimer deadline);

    PipeEnds ends_;
    QByteArray in_;           // received, not yet a whole message
    qsizetype searched_ = 0;  // how much of in_ holds no NUL
    QByteArray out_;          // not yet taken by the pipe (Unix)
#ifdef Q_OS_WIN
    void* reader_ = nullptr;  // the thread that reads the pipe (blocking) and hands us the bytes
    std::atomic<bool> reader_stop_{false};
    static unsigned long __stdcall read_pipe(void* self);
#else
    void on_readable();
    void on_writable();
    QSocketNotifier* read_notifier_ = nullptr;
    QSocketNotifier* write_notifier_ = nullptr;
#endif
    bool connected_ = false;
    std::atomic<bool> interrupted_{false};
    int next_id_ = 1;
    struct Pending {
        std::string session;
        bool done = false;
        Json message;
        std::string method;  // kept for the trace only
    };
    std::map<int, Pending> pending_;
    struct Subscription {
        int token;
        std::string session;
        EventHandler handler;
    };
    std::vector<Subscription> subscriptions_;
    int next_token_ = 1;
    std::vector<std::string> gone_sessions_;
    std::vector<QEventLoop*> loops_;
};

}  // namespace browser
