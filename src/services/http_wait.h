#pragma once
// What the two blocking exchanges of the transport share (the network access manager's, for
// the free-customer session, and the backend's own kept connection per thread): the limit in
// milliseconds, the check of a URL, and the input blocker of the user-interface thread.

#include <QObject>
#include <QString>

class QEvent;
class QUrl;

namespace http::detail {

// The time-out in whole milliseconds for the idle timer. A limit that is no time at all (zero,
// negative, not a number) gives up at once; a limit beyond the timer's range is cut to it.
int limit_ms(double timeout_s);

// The description of a URL that no exchange can start with; empty for a usable one.
QString invalid_url_error(const QUrl& url);

// While a call blocks the user-interface thread, the window keeps repainting but takes no
// input: clicks and keys made meanwhile are dropped, not held back and replayed once the call
// returns (a second press of "save" must not send a second save). On any other thread it
// does nothing.
class InputBlocker : public QObject {
public:
    InputBlocker();
    ~InputBlocker() override;

protected:
    bool eventFilter(QObject*, QEvent* event) override;

private:
    bool active_ = false;
};

}  // namespace http::detail
