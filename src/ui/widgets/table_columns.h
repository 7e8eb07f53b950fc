#pragma once
// How a list's columns share its width: each short column is as wide as its header and the
// widest value it holds (given as a sample text, so nothing is measured row by row and a long
// list costs no more than a short one), the chassis column holds a whole 17-character VIN in a
// font of even character widths, and the name column takes what is left. The widths follow the
// table's font and style whenever they change.

#include <QFont>
#include <QList>
#include <QString>
#include <QStyledItemDelegate>

class QAbstractItemView;
class QTableView;

namespace table_columns {

// Characters a VIN is written in (no I, O or Q).
inline constexpr const char* VIN_ALPHABET = "0123456789ABCDEFGHJKLMNPRSTUVWXYZ";
inline constexpr int VIN_LENGTH = 17;

// The font of chassis numbers: a monospaced face at `base`'s size and weight, so every VIN of
// the list takes the same width and lines up under the others.
QFont vin_font(const QFont& base);

// The width a cell of `view` needs to show `text` whole in `font`, padding of its style
// included.
int cell_width(const QAbstractItemView* view, const QString& text, const QFont& font);

// The VIN column's cells in vin_font.
class VinDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

struct Column {
    int column;
    QString sample;  // the widest text the column shows; its header is measured too
};

struct Layout {
    QList<Column> columns;    // at their measured widths
    int vin_column = -1;      // wide enough for any VIN, drawn by a VinDelegate
    int stretch_column = -1;  // takes what is left, at least `stretch_minimum`
    int stretch_minimum = 120;
    // A column the caller fills (the reception list's row buttons): `giving_width` wide while
    // there is room, narrower down to `giving_minimum` when the others would not fit.
    int giving_column = -1;
    int giving_width = 0;
    int giving_minimum = 0;
};

// The room a header section needs for its title whole (Qt's own measure, with the style's
// padding), and for the sort arrow on the column the view is sorted by.
int header_need(const QTableView* table, int column);

// Lays out `table`'s columns as `layout` says, again whenever the table's size, font or style
// changes.
void fit(QTableView* table, const Layout& layout);

}  // namespace table_columns
