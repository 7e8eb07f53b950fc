#pragma once
// Tells the benchmark driver, through standard output, when a window is first exposed, and
// then ends the program.

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>

class ExposeWatch : public QObject {
public:
    explicit ExposeWatch(QWidget* widget) {
        widget->winId();  // the native window exists before show
        widget->windowHandle()->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (!done_ && e->type() == QEvent::Expose && static_cast<QWindow*>(o)->isExposed()) {
            done_ = true;
            std::fputs("exposed\n", stdout);
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }

private:
    bool done_ = false;
};
