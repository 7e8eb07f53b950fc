#include "ui/robot/report_gate.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <utility>

#include "services/http.h"

namespace report_gate {

namespace {

struct Held {
    QPointer<QObject> context;
    std::function<void()> report;
};

std::deque<Held>& queue() {
    static std::deque<Held> q;
    return q;
}

void flush() {
    // Posted after a call's end: by the time it runs, another call may have begun.
    while (!queue().empty() && http::ui_thread_calls() == 0) {
        Held h = std::move(queue().front());
        queue().pop_front();
        if (h.context) h.report();
    }
}

void listen_once() {
    static bool listening = false;
    if (listening) return;
    listening = true;
    http::set_ui_calls_done_listener([] {
        if (queue().empty()) return;
        // After the call has returned to its caller and the caller to the event loop.
        QTimer::singleShot(0, QCoreApplication::instance(), flush);
    });
}

}  // namespace

void deliver(QObject* context, std::function<void()> report) {
    listen_once();
    if (http::ui_thread_calls() == 0 && queue().empty()) {
        report();
        return;
    }
    queue().push_back(Held{context, std::move(report)});
    if (http::ui_thread_calls() == 0) QTimer::singleShot(0, QCoreApplication::instance(), flush);
}

int held() { return int(queue().size()); }

}  // namespace report_gate
