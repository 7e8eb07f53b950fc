#pragma once
// Typing as a user types, also Persian text: QTest::keyClicks takes Latin-1 only, so every
// other character goes as a key event that carries its text.

#include <QString>
#include <QWidget>
#include <QtTest>

namespace testing_support {

inline void type_text(QWidget* widget, const QString& text) {
    for (const QChar ch : text) {
        if (ch.unicode() < 0x80 && ch.isPrint())
            QTest::keyClick(widget, ch.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

}  // namespace testing_support
