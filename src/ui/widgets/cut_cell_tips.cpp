#include "ui/widgets/cut_cell_tips.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QEvent>
#include <QHelpEvent>
#include <QStyleOptionViewItem>
#include <QToolTip>

namespace {

class CutCellTips : public QObject {
public:
    explicit CutCellTips(QAbstractItemView* view) : QObject(view), view_(view) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip || watched != view_->viewport()) return false;
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = view_->indexAt(help->pos());
        if (!index.isValid() || !index.data(Qt::ToolTipRole).toString().isEmpty()) return false;
        const QString text = index.data(Qt::DisplayRole).toString();
        const QRect cell = view_->visualRect(index);
        QAbstractItemDelegate* delegate = view_->itemDelegateForIndex(index);
        if (text.isEmpty() || !delegate) return false;
        // What the cell would need to show its text whole, as its delegate lays it out.
        QStyleOptionViewItem option;
        option.initFrom(view_->viewport());
        option.font = view_->font();
        option.rect = cell;
        option.features |= QStyleOptionViewItem::HasDisplay;
        if (delegate->sizeHint(option, index).width() <= cell.width()) {
            QToolTip::hideText();
            return true;
        }
        QToolTip::showText(help->globalPos(), text, view_->viewport(), cell);
        return true;
    }

private:
    QAbstractItemView* view_;
};

}  // namespace

void show_cut_cells_in_tooltips(QAbstractItemView* view) {
    if (!view) return;
    view->viewport()->installEventFilter(new CutCellTips(view));
}
