#include "ui/widgets/digit_validator.h"

#include "core/text.h"

DigitValidator::DigitValidator(int max_digits, Form form, QObject* parent)
    : QValidator(parent), max_digits_(max_digits), form_(form) {}

QValidator::State DigitValidator::validate(QString& input, int&) const {
    if (form_ == Form::Clock) {
        const qsizetype colon = input.indexOf(u':');
        const QString hour = colon < 0 ? input : input.left(colon);
        const QString minutes = colon < 0 ? QString() : input.mid(colon + 1);
        const auto digits_only = [](const QString& t, qsizetype most) {
            if (t.size() > most) return false;
            for (QChar c : t)
                if (core::digit_value(c) < 0) return false;
            return true;
        };
        if (!digits_only(hour, 2) || !digits_only(minutes, 2)) return Invalid;
        if (colon >= 0 && hour.isEmpty()) return Invalid;
        return colon >= 0 && minutes.size() < 2 ? Intermediate : Acceptable;
    }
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
