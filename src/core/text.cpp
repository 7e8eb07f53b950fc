#include "core/text.h"

#include <algorithm>
#include <limits>

namespace core {

int digit_value(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= 0x06F0 && u <= 0x06F9) return u - 0x06F0;
    if (u >= 0x0660 && u <= 0x0669) return u - 0x0660;
    return -1;
}

QString fold_digits(const QString& text) {
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t u = out[i].unicode();
        if ((u >= 0x06F0 && u <= 0x06F9) || (u >= 0x0660 && u <= 0x0669)) {
            out[i] = QChar(u'0' + digit_value(out[i]));
        }
    }
    return out;
}

QString persian_digits(const QString& text) {
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t u = out[i].unicode();
        if (u >= u'0' && u <= u'9') out[i] = QChar(char16_t(0x06F0 + (u - u'0')));
    }
    return out;
}

std::optional<QString> latin_digits(const QString& text) {
    for (QChar c : text) {
        if (c.isNumber() && digit_value(c) < 0) return std::nullopt;
    }
    return fold_digits(text);
}

std::optional<long long> read_whole_number(const QString& text, bool group_separators) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Accumulated as a negative number so that the lowest value fits too.
    constexpr long long lowest = std::numeric_limits<long long>::min();
    long long value = 0;
    bool any_digit = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (group_separators && any_digit && (c == u',' || c == QChar(0x066C))) continue;
        const int d = digit_value(c);
        if (d < 0) return std::nullopt;
        if (value < (lowest + d) / 10) return std::nullopt;
        value = value * 10 - d;
        any_digit = true;
    }
    if (!any_digit) return std::nullopt;
    if (!negative) {
        if (value == lowest) return std::nullopt;
        value = -value;
    }
    return value;
}

QString fold_arabic_letters(const QString& text) {
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t u = out[i].unicode();
        if (u == 0x064A)
            out[i] = QChar(0x06CC);
        else if (u == 0x0643)
            out[i] = QChar(0x06A9);
    }
    return out;
}

QString fold_for_search(const QString& text) {
    if (text.isEmpty()) return {};
    return fold_arabic_letters(fold_digits(text.trimmed())).toLower();
}

QString collect_digits(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        int d = digit_value(c);
        if (d >= 0) out.append(QChar(u'0' + d));
    }
    return out;
}

QString group_thousands(const QString& digits) {
    QString sign;
    QString body = digits;
    if (body.startsWith(u'-')) {
        sign = QStringLiteral("-");
        body.remove(0, 1);
    }
    qsizetype first = 0;
    while (first < body.size() - 1 && body[first] == u'0') ++first;
    body = body.mid(first);
    if (body.isEmpty()) body = QStringLiteral("0");
    if (body == QLatin1String("0")) sign.clear();  // no "-0"

    QString out;
    out.reserve(body.size() + body.size() / 3 + 1);
    const qsizetype n = body.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out.append(u',');
        out.append(body[i]);
    }
    return sign + out;
}

QString whole_part_of_decimal(const QString& text) {
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
        negative = t[i] == u'-';
        ++i;
    }
    QString int_digits, frac_digits;
    while (i < t.size() && digit_value(t[i]) >= 0) int_digits.append(QChar(u'0' + digit_value(t[i++])));
    if (i < t.size() && t[i] == u'.') {
        ++i;
        while (i < t.size() && digit_value(t[i]) >= 0) frac_digits.append(QChar(u'0' + digit_value(t[i++])));
    }
    if (int_digits.isEmpty() && frac_digits.isEmpty()) return {};
    long long exponent = 0;
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        bool exp_negative = false;
        if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
            exp_negative = t[i] == u'-';
            ++i;
        }
        qsizetype start = i;
        // Held at a ceiling rather than grown: past it the answer no longer depends on the
        // exact exponent, and the count cannot overflow however many digits it has.
        constexpr long long ceiling = 100000;
        while (i < t.size() && digit_value(t[i]) >= 0) {
            exponent = std::min(ceiling + 1, exponent * 10 + digit_value(t[i++]));
        }
        if (i == start) return {};
        if (exponent > ceiling) {
            // A large positive exponent makes no mileage anyone typed; refuse rather than build
            // a text of millions of zeros. A large negative one is simply a number below one,
            // as long as the digits before the point are fewer than the ceiling.
            if (!exp_negative || int_digits.size() > ceiling) return {};
        }
        if (exp_negative) exponent = -exponent;
    }
    if (i != t.size()) return {};

    // The number is 0.<digits> shifted: the point sits after int_digits.size() + exponent digits.
    const QString all = int_digits + frac_digits;
    const long long point = static_cast<long long>(int_digits.size()) + exponent;
    QString whole;
    if (point <= 0) {
        whole = QStringLiteral("0");
    } else if (point >= all.size()) {
        whole = all + QString(static_cast<qsizetype>(point - all.size()), u'0');
    } else {
        whole = all.left(static_cast<qsizetype>(point));
    }
    qsizetype first = 0;
    while (first < whole.size() - 1 && whole[first] == u'0') ++first;
    whole = whole.mid(first);
    if (whole.isEmpty()) whole = QStringLiteral("0");
    if (negative && whole != QLatin1String("0")) whole.prepend(u'-');
    return whole;
}

}  // namespace core
