#include "ui/shell/screen_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <algorithm>

namespace screen_fit {

namespace {

QMargins frame_of(const QWidget* window) {
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    if (frame == inner) return FRAME_ALLOWANCE;
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                    frame.bottom() - inner.bottom());
}

// Cuts the window to its screen and moves it inside, keeping where it was put as far as it fits.
void keep_inside(QWidget* window) {
    const QRect area = available_area(window);
    if (!area.isValid()) return;
    const QMargins frame = frame_of(window);
    const QSize room = fitted_size(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), area, frame);
    window->setMinimumSize(window->minimumSize().boundedTo(room));
    const QSize size = window->size().boundedTo(room);
    if (size != window->size()) window->resize(size);
    // A window's x() and y() are its frame's; the room is for what lies inside the frame. A
    // window its content keeps wider than the screen starts at the screen's edge.
    const int left = area.left() + frame.left(), top = area.top() + frame.top();
    const int right = std::max(left, left + room.width() - size.width());
    const int bottom = std::max(top, top + room.height() - size.height());
    const int x = std::clamp(window->x() + frame.left(), left, right) - frame.left();
    const int y = std::clamp(window->y() + frame.top(), top, bottom) - frame.top();
    if (x != window->x() || y != window->y()) window->move(x, y);
}

class Keeper : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* window = static_cast<QWidget*>(watched);
            if (window->isWindow()) keep_inside(window);
        }
        return false;
    }
};

}  // namespace

QSize fitted_size(const QSize& wanted, const QRect& area, const QMargins& frame) {
    const int width = std::max(1, area.width() - frame.left() - frame.right());
    const int height = std::max(1, area.height() - frame.top() - frame.bottom());
    return QSize(std::max(1, std::min(wanted.width(), width)),
                 std::max(1, std::min(wanted.height(), height)));
}

QRect available_area(const QWidget* window) {
    QScreen* screen = nullptr;
    if (window) {
        if (window->isVisible()) screen = window->screen();
        if (!screen && window->parentWidget()) screen = window->parentWidget()->screen();
        if (!screen) screen = window->screen();
    }
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void fit_dialog(QWidget* dialog, const QSize& wanted) {
    if (!dialog) return;
    const QRect area = available_area(dialog);
    const QSize size = wanted.isValid() ? wanted : dialog->size();
    if (area.isValid()) {
        const QSize room = fitted_size(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), area);
        dialog->setMinimumSize(dialog->minimumSize().boundedTo(room));
        dialog->resize(fitted_size(size, area));
    } else {
        dialog->resize(size);
    }
    // One keeper per dialog, however often it is fitted.
    if (!dialog->property("screen_fit_kept").toBool()) {
        dialog->setProperty("screen_fit_kept", true);
        dialog->installEventFilter(new Keeper(dialog));
    }
}

}  // namespace screen_fit
