#pragma once
// One blocking HTTP exchange, in two forms: the backend transport's, on the calling thread's
// own kept connection (see send without a manager), and the free-customer client's, on a
// network access manager of its own that keeps its session (cookies) for its life.

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <functional>

#include "core/json.h"

class QNetworkAccessManager;

namespace http {

struct Outcome {
    enum class Kind { Reply, Timeout, Error };
    Kind kind = Kind::Error;
    int status = 0;   // HTTP status of a reply
    QByteArray body;  // body of a reply
    QString error;    // the HTTP client's description of a failure
};

// Redirects followed for one request (never from https to http).
inline constexpr int kMaxRedirects = 30;

// Both forms send one request and wait for its end in a local event loop that takes no user
// input. `timeout_s` limits connecting and each wait for data from the server: when nothing
// moves for that long the exchange is abandoned as a time-out. A limit of no time (zero,
// negative, not a number) gives up at once.

// On the calling thread's kept connection: HTTP/1.1 over Qt's sockets (TLS by Qt's own
// backend), opened on the thread's first call and kept for the thread's life, so that the
// next call skips the connect (keep-alive; no pipelining, each request waits for its own
// reply). It keeps no cookies: no state rides from one call to the next but the socket. A
// kept connection the server closed meanwhile is replaced and the request sent again, only
// when nothing of its reply had come; a reply cut off midway is an error, never sent twice.
// Redirects, the system's proxy, compressed replies and the request's headers as the
// network access manager handles them. The connection ends on its own thread when the thread
// ends (the application's thread: when the application object goes).
Outcome send(QNetworkRequest request, const QByteArray& verb, const QByteArray& body, double timeout_s);

// On a given network access manager (its cookie jar, its connections).
Outcome send(QNetworkAccessManager& nam, QNetworkRequest request, const QByteArray& verb,
             const QByteArray& body, double timeout_s);

// The blocking calls the user-interface thread is inside now, waiting for their replies (a call
// made inside another's wait counts too); 0 outside any.
int ui_thread_calls();
// Run on the user-interface thread each time its outermost blocking call has stopped waiting
// (before that call returns to its caller). One listener; a later one replaces it.
void set_ui_calls_done_listener(std::function<void()> listener);

// How many threads hold a kept connection of the backend transport now.
int kept_connections_alive();

// application/x-www-form-urlencoded text of a record's entries, in order; null entries are
// left out; values in their text form (core::json_text). Blanks become "+".
QByteArray form_encode(const Json& data);

// The URL with the record's non-null entries appended as a query string, in order.
QUrl url_with_query(const QString& url, const Json& params);

}  // namespace http
