#pragma once
// One blocking HTTP exchange on a given network access manager, shared by the backend
// transport (the calling thread's own manager, see thread_manager) and the free-customer
// client (one manager, one session, for its life).

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <functional>
#include <memory>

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

// Sends one request and waits for its end in a local event loop that takes no user input.
// `timeout_s` limits connecting and each wait for data from the server: when nothing moves
// for that long the exchange is abandoned as a time-out. A limit of no time (zero, negative,
// not a number) gives up at once.
Outcome send(QNetworkAccessManager& nam, QNetworkRequest request, const QByteArray& verb,
             const QByteArray& body, double timeout_s);

// The blocking calls the user-interface thread is inside now, waiting for their replies (a call
// made inside another's wait counts too); 0 outside any.
int ui_thread_calls();
// Run on the user-interface thread each time its outermost blocking call has stopped waiting
// (before that call returns to its caller). One listener; a later one replaces it.
void set_ui_calls_done_listener(std::function<void()> listener);

// The calling thread's manager for exchanges that carry no session: made on the thread's first
// call and kept for the thread's life, so that its connections stay open between calls
// (keep-alive; no pipelining, each request waits for its own reply). It keeps no cookies: no
// state rides from one call to the next but the socket. It is destroyed on its own thread when
// the thread ends (the application's thread: when the application object goes). A thread that
// is ending, or a call before the application object exists, gets a manager of its own in
// `one_off`, gone with it.
QNetworkAccessManager& thread_manager(std::unique_ptr<QNetworkAccessManager>& one_off);

// How many threads hold a kept manager now.
int thread_managers_alive();

// application/x-www-form-urlencoded text of a record's entries, in order; null entries are
// left out; values in their text form (core::json_text). Blanks become "+".
QByteArray form_encode(const Json& data);

// The URL with the record's non-null entries appended as a query string, in order.
QUrl url_with_query(const QString& url, const Json& params);

}  // namespace http
