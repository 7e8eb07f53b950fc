#include "ui/widgets/table_columns.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPair>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <algorithm>

namespace table_columns {

namespace {
// The sort arrow a style sheet draws beside a header title, and its gap.
constexpr int SORT_ARROW_ROOM = 14;
}  // namespace

QFont vin_font(const QFont& base) {
    QFont font = base;
    // Windows desks have Consolas; Debian's fonts-dejavu-core brings DejaVu Sans Mono.
    font.setFamilies(
        {QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Courier New")});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}

int cell_width(const QAbstractItemView* view, const QString& text, const QFont& font) {
    QStyleOptionViewItem option;
    option.initFrom(view->viewport());
    option.font = font;
    option.fontMetrics = QFontMetrics(font);
    option.text = text;
    option.features |= QStyleOptionViewItem::HasDisplay;
    option.displayAlignment = Qt::AlignCenter;
    // The style's own measure (the style sheet's item padding included), and a pixel for the
    // grid line.
    return view->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), view).width() + 1;
}

void VinDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    option->font = vin_font(option->font);
    option->fontMetrics = QFontMetrics(option->font);
}

int header_need(const QTableView* table, int column) {
    QHeaderView* header = table->horizontalHeader();
    // Qt keeps room as wide as the header is tall for the sort arrow; the arrow the style sheet
    // draws is far narrower, and only the column sorted by shows one.
    const bool arrow = header->isSortIndicatorShown();
    header->setSortIndicatorShown(false);
    const int title = header->sectionSizeHint(column);
    header->setSortIndicatorShown(arrow);
    const bool sorted_here = table->isSortingEnabled() && arrow && header->sortIndicatorSection() == column;
    return title + (sorted_here ? SORT_ARROW_ROOM : 0);
}

namespace {

// A sample with every digit made the widest digit of its kind in `metrics`: digits of a
// proportional face differ in width, and a sample of narrow ones would leave a wide date cut.
QString with_widest_digits(QString sample, const QFontMetrics& metrics) {
    for (const QChar zero : {QChar(u'0'), QChar(u'\u06F0'), QChar(u'\u0660')}) {
        QChar widest = zero;
        for (int d = 1; d < 10; ++d) {
            const QChar digit(zero.unicode() + d);
            if (metrics.horizontalAdvance(digit) > metrics.horizontalAdvance(widest)) widest = digit;
        }
        for (QChar& ch : sample)
            if (ch.unicode() >= zero.unicode() && ch.unicode() < zero.unicode() + 10) ch = widest;
    }
    return sample;
}

// Measures the columns when what their widths come from changes (the font, the style, the
// headers, the column sorted by), and on a resize only shares the viewport's width out again:
// a window dragged wider costs no text measuring.
class Fitter : public QObject {
public:
    Fitter(QTableView* table, Layout layout)
        : QObject(table), table_(table), viewport_(table->viewport()), layout_(std::move(layout)) {
        connect(table->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, &Fitter::measure);
    }

    void measure() {
        watch_model();
        const QFont font = table_->font();
        const QFontMetrics metrics(font);
        measured_.clear();
        used_ = 0;
        auto keep = [&](int column, int width) {
            measured_.append({column, width});
            used_ += width;
        };
        for (const Column& c : layout_.columns)
            keep(c.column, std::max(header_need(table_, c.column),
                                    cell_width(table_, with_widest_digits(c.sample, metrics), font)));
        if (layout_.vin_column >= 0) {
            const QFont mono = vin_font(font);
            const QFontMetrics metrics(mono);
            QChar widest = QLatin1Char('0');
            for (const char ch : QByteArray(VIN_ALPHABET))
                if (metrics.horizontalAdvance(QLatin1Char(ch)) > metrics.horizontalAdvance(widest))
                    widest = QLatin1Char(ch);
            keep(layout_.vin_column, std::max(header_need(table_, layout_.vin_column),
                                              cell_width(table_, QString(VIN_LENGTH, widest), mono)));
        }
        share();
    }

    // The measured widths as they are; the giving column takes what the viewport leaves it.
    void share() {
        QHeaderView* header = table_->horizontalHeader();
        auto set = [header](int column, int width) {
            if (header->sectionSize(column) != width) header->resizeSection(column, width);
        };
        for (const QPair<int, int>& m : measured_) set(m.first, m.second);
        if (layout_.giving_column >= 0) {
            const int room = table_->viewport()->width() - used_ - layout_.stretch_minimum;
            set(layout_.giving_column, std::clamp(room, layout_.giving_minimum, layout_.giving_width));
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The viewport's own resize: the table's comes before its viewport has its new width.
        if (watched == viewport_ && event->type() == QEvent::Resize) {
            // A model set since the last measure brings its own headers.
            if (table_->model() != model_)
                measure();
            else
                share();
        }
        if (watched == table_) {
            switch (event->type()) {
                case QEvent::Polish:
                case QEvent::Show:
                case QEvent::FontChange:
                case QEvent::StyleChange:
                    measure();
                    break;
                default:
                    break;
            }
        }
        return false;
    }

private:
    // The headers are the model's: its rows replaced (a load) or its headers changed, the
    // columns are measured again.
    void watch_model() {
        QAbstractItemModel* model = table_->model();
        if (model == model_) return;
        if (model_) disconnect(model_, nullptr, this, nullptr);
        model_ = model;
        if (!model) return;
        connect(model, &QAbstractItemModel::modelReset, this, &Fitter::measure);
        connect(model, &QAbstractItemModel::headerDataChanged, this, &Fitter::measure);
    }

    QTableView* table_;
    QWidget* viewport_;
    Layout layout_;
    QPointer<QAbstractItemModel> model_;
    QList<QPair<int, int>> measured_;  // column, width
    int used_ = 0;
};

}  // namespace

void fit(QTableView* table, const Layout& layout) {
    QHeaderView* header = table->horizontalHeader();
    header->setMinimumSectionSize(24);
    for (const Column& c : layout.columns) header->setSectionResizeMode(c.column, QHeaderView::Fixed);
    if (layout.giving_column >= 0) header->setSectionResizeMode(layout.giving_column, QHeaderView::Fixed);
    if (layout.vin_column >= 0) {
        header->setSectionResizeMode(layout.vin_column, QHeaderView::Fixed);
        table->setItemDelegateForColumn(layout.vin_column, new VinDelegate(table));
    }
    header->setSectionResizeMode(layout.stretch_column, QHeaderView::Stretch);
    auto* fitter = new Fitter(table, layout);
    table->installEventFilter(fitter);
    table->viewport()->installEventFilter(fitter);
    fitter->measure();
}

}  // namespace table_columns
