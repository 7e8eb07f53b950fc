#pragma once
// Tests that open a modal dialog (its exec() blocks the test) look at it from inside its own
// event loop: the watch runs `check` on the next modal widget once it is open, once.

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace testing_support {

// A test that expects no dialog deletes the returned watch before the captures of `check` go.
inline QPointer<QTimer> on_next_modal(std::function<void(QWidget*)> check, int interval_ms = 10) {
    auto* timer = new QTimer;
    timer->setInterval(interval_ms);
    QObject::connect(timer, &QTimer::timeout, [timer, check] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        timer->stop();
        timer->deleteLater();
        check(modal);
    });
    timer->start();
    return timer;
}

}  // namespace testing_support
