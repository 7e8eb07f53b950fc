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

// The text with its Latin digits written in the script whose zero is `zero` ("0", "۰" or "٠"):
// what a clerk types on a Latin, Persian or Arabic keyboard layout.
inline QString in_script(const QString& latin, QChar zero) {
    QString out;
    for (QChar c : latin) out += (c >= u'0' && c <= u'9') ? QChar(zero.unicode() + (c.unicode() - u'0')) : c;
    return out;
}

// The three scripts of digits, as a data table of one column "zero".
inline void three_digit_scripts() {
    QTest::addColumn<QChar>("zero");
    QTest::newRow("latin") << QChar(u'0');
    QTest::newRow("persian") << QChar(0x06F0);
    QTest::newRow("arabic-indic") << QChar(0x0660);
}

}  // namespace testing_support
