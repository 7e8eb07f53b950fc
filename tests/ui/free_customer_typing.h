#pragma once
// Typing Persian text as a user does. QTest::keyClicks only knows Latin-1 keys, so each
// character goes to the widget as its own key press and release carrying the character.

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

namespace free_customer_testing {

inline void type_text(QWidget* widget, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

}  // namespace free_customer_testing
