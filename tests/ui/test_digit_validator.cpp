#include <QtTest>

#include "ui/widgets/digit_validator.h"

// What a digit field lets the clerk type, key by key, in both of its forms.
class TestDigitValidator : public QObject {
    Q_OBJECT
private slots:
    void validate_data() {
        QTest::addColumn<int>("form");
        QTest::addColumn<int>("max_digits");
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("state");
        const int whole = int(DigitValidator::Form::WholeNumber);
        const int digits = int(DigitValidator::Form::Digits);
        const int ok = QValidator::Acceptable, mid = QValidator::Intermediate, bad = QValidator::Invalid;
        QTest::newRow("empty") << whole << 9 << "" << ok;
        QTest::newRow("lone plus may still become a number") << whole << 9 << "+" << mid;
        QTest::newRow("plus then digits") << whole << 9 << "+12" << ok;
        QTest::newRow("plus after digits") << whole << 9 << "12+" << bad;
        QTest::newRow("grouped thousands") << whole << 9 << "4,500,000" << ok;
        QTest::newRow("Arabic thousands separator") << whole << 9 << "1\u066C000" << ok;
        QTest::newRow("separator before any digit") << whole << 9 << ",45" << bad;
        QTest::newRow("Persian digits") << whole << 9 << "\u06F1\u06F2\u06F3" << ok;
        QTest::newRow("letter") << whole << 9 << "12a" << bad;
        QTest::newRow("tenth digit") << whole << 9 << "1234567890" << bad;
        QTest::newRow("mobile of eleven digits") << digits << 11 << "09123456789" << ok;
        QTest::newRow("twelfth digit") << digits << 11 << "091234567890" << bad;
        QTest::newRow("Arabic-Indic digits") << digits << 11 << "\u0660\u0669\u0661" << ok;
        QTest::newRow("no plus in a digits field") << digits << 11 << "+1" << bad;
        QTest::newRow("no comma in a digits field") << digits << 11 << "1,0" << bad;
    }
    void validate() {
        QFETCH(int, form);
        QFETCH(int, max_digits);
        QFETCH(QString, input);
        QFETCH(int, state);
        DigitValidator v(max_digits, DigitValidator::Form(form));
        int pos = input.size();
        QString text = input;
        QCOMPARE(int(v.validate(text, pos)), state);
        QCOMPARE(text, input);  // the text stays as typed
    }
};

QTEST_GUILESS_MAIN(TestDigitValidator)
#include "test_digit_validator.moc"
