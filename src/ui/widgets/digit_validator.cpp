#include "ui/widgets/digit_validator.h"

#include "core/text.h"

DigitValidator::DigitValidator(int max_digits, Form form, QObject* parent)
    : QValidator(parent), max_digits_(max_digits), form_(form) {}

QValidator::State DigitValidator::validate(QString& input, int&) const {
    int digits = 0;
    for (qsizetype i = 0; i < input.size(); ++i) {
        const QChar c = input[i];
        if (core::digit_value(c) >= 0) {
            if (++digits > max_digits_) return Invalid;
            continue;
        }
        if (form_ == Form::WholeNumber) {
            if (i == 0 && c == u'+') continue;
            if (digits > 0 && (c == u',' || c == QChar(0x066C))) continue;
        }
        return Invalid;
    }
    // A lone "+" may still become a number.
    return digits == 0 && !input.isEmpty() ? Intermediate : Acceptable;
}
