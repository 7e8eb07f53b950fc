#include "core/jalali.h"

#include <QCalendar>
#include <QRegularExpression>

#include "core/text.h"

namespace core {

namespace {

const QCalendar& jalali() {
    static const QCalendar calendar(QCalendar::System::Jalali);
    return calendar;
}

}  // namespace

int jalali_days_in_month(int year, int month) {
    if (month < 1 || month > 12) return 0;
    return jalali().daysInMonth(month, year);
}

bool is_jalali_date(int year, int month, int day) { return jalali().isDateValid(year, month, day); }

QString jalali_text(const QDate& date) {
    if (!date.isValid()) return {};
    const QCalendar::YearMonthDay p = jalali().partsFromDate(date);
    if (!p.isValid()) return {};
    return QStringLiteral("%1/%2/%3")
        .arg(p.year, 4, 10, QLatin1Char('0'))
        .arg(p.month, 2, 10, QLatin1Char('0'))
        .arg(p.day, 2, 10, QLatin1Char('0'));
}

namespace {

// A stored time stamp's parts; no match when the text is none or names no real day and time.
QRegularExpressionMatch read_stamp(const QString& stored) {
    static const QRegularExpression stamp(
        QStringLiteral(R"(^\s*(\d{4})-(\d{2})-(\d{2})(?:[ T](\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?)?\s*$)"));
    QRegularExpressionMatch m = stamp.match(fold_digits(stored));
    if (!m.hasMatch()) return {};
    if (!QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()).isValid()) return {};
    if (m.captured(4).toInt() > 23 || m.captured(5).toInt() > 59 || m.captured(6).toInt() > 59) return {};
    return m;
}

}  // namespace

std::optional<QDateTime> stored_time(const QString& stored) {
    const QRegularExpressionMatch m = read_stamp(stored);
    if (!m.hasMatch()) return std::nullopt;
    return QDateTime(QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()),
                     QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt()));
}

std::optional<QString> jalali_display(const QString& stored, bool seconds) {
    const QRegularExpressionMatch m = read_stamp(stored);
    if (!m.hasMatch()) return std::nullopt;
    const QDate day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    QString out = jalali_text(day);
    if (!m.captured(4).isEmpty()) {
        out += QLatin1Char(' ') + m.captured(4) + QLatin1Char(':') + m.captured(5);
        if (seconds)
            out += QLatin1Char(':') + (m.captured(6).isEmpty() ? QStringLiteral("00") : m.captured(6));
    }
    return persian_digits(out);
}

}  // namespace core
