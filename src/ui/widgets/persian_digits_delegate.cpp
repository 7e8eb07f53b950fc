#include "ui/widgets/persian_digits_delegate.h"

#include "core/text.h"

PersianDigitsDelegate::PersianDigitsDelegate(bool left_to_right, QObject* parent)
    : QStyledItemDelegate(parent), left_to_right_(left_to_right) {}

QString PersianDigitsDelegate::displayText(const QVariant& value, const QLocale& locale) const {
    const QString text =
        core::persian_digits(core::fold_digits(QStyledItemDelegate::displayText(value, locale)));
    // Without a mark before it, the bidi rules put the minus on the number's right ("17,000-").
    return left_to_right_ ? QChar(0x200E) + text : text;
}
