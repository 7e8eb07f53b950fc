#pragma once
// The Persian (Jalali) calendar of the desk, on Qt's own calendar: which dates exist, and how
// a stored date and time is written for the clerk. No calendar arithmetic of our own.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

namespace core {

// Days in a month of a Jalali year (29 to 31); 0 for a month that does not exist.
int jalali_days_in_month(int year, int month);

// True when year/month/day is a day of the Jalali calendar (month 1-12, the day within it).
bool is_jalali_date(int year, int month, int day);

// The Jalali date of a day, written "1403/05/12" in Latin digits; empty for an invalid day.
QString jalali_text(const QDate& date);

// A stored time stamp ("2027-01-02 06:34:51", "2027-01-02T06:34:51", or a date alone) as the
// desk shows it: the Jalali date and the time to the minute in Persian digits
// ("۱۴۰۵/۱۰/۱۲ ۰۶:۳۴"), with `seconds` to the second. Nothing when the text is no Gregorian
// time stamp.
std::optional<QString> jalali_display(const QString& stored, bool seconds = false);

// The moment a stored time stamp of that form names (a date alone: its midnight), for ordering
// rows by it; nothing when the text is no Gregorian time stamp.
std::optional<QDateTime> stored_time(const QString& stored);

}  // namespace core
