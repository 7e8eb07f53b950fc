#pragma once
// Cells whose numbers the desk shows in Persian digits, as in the rest of its Persian text,
// whatever digits the value came with (the portal mixes "۱۴۰۱/۰۲/۱۰" and "1402/06/01"). Only
// the drawn text changes: the cell's value stays as it came, for copying and for searching.

#include <QStyledItemDelegate>

class PersianDigitsDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // `left_to_right`: the text is a signed number, drawn left to right inside the
    // right-to-left table, so that the minus of "-17,000" stays on the left of its digits.
    explicit PersianDigitsDelegate(bool left_to_right, QObject* parent = nullptr);

    QString displayText(const QVariant& value, const QLocale& locale) const override;

private:
    bool left_to_right_;
};
