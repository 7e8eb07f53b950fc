#include "ui/reception/action_button_delegate.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

#include "ui/shell/keys.h"

ActionButtonDelegate::ActionButtonDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QString ActionButtonDelegate::register_label(PortalState state) {
    switch (state) {
        case PortalState::Registered:
            return QStringLiteral("✅ ثبت شده");
        case PortalState::Uncertain:
            return QStringLiteral("❓ بررسی در سایت");
        case PortalState::Failed:
            return QStringLiteral("⚠️ ثبت مجدد");
        case PortalState::Unknown:
            break;
    }
    return QStringLiteral("🌐 ثبت سایت");
}

std::array<QRect, 3> ActionButtonDelegate::_calculate_button_rects(const QStyleOptionViewItem& option) {
    return _calculate_button_rects(option.rect);
}

std::array<QRect, 3> ActionButtonDelegate::_calculate_button_rects(const QRect& cell) {
    const int w = cell.width();
    const int h = cell.height();
    // Integer division in C++ cuts toward zero, as the layout wants for narrow cells too.
    const int button_w = std::max(std::min((w - 4 * GAP) / 3, 92), 60);
    const int total_w = 3 * button_w + 2 * GAP;
    const int x = cell.left() + (w - total_w) / 2;
    const int button_h = std::max(h - 10, 26);
    const int y = cell.top() + (h - button_h) / 2;
    // Screen positions: register stands on the left, delete on the right, also in the
    // right-to-left view.
    return {QRect(x, y, button_w, button_h), QRect(x + button_w + GAP, y, button_w, button_h),
            QRect(x + 2 * (button_w + GAP), y, button_w, button_h)};
}

void ActionButtonDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    if (index.column() != ACTION_COLUMN) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const PortalState state = portal_state ? portal_state(index) : PortalState::Unknown;
    struct Look {
        QColor fill;
        QColor text;
        QString label;
    };
    // A registered car's button is muted; a failed one asks for a second try in amber, an
    // uncertain one for a look at the portal in a brighter amber.
    const Look register_look =
        state == PortalState::Registered  ? Look{QColor("#334155"), QColor("#94a3b8"), register_label(state)}
        : state == PortalState::Failed    ? Look{QColor("#b45309"), QColor(Qt::white), register_label(state)}
        : state == PortalState::Uncertain ? Look{QColor("#d97706"), QColor(Qt::white), register_label(state)}
                                          : Look{QColor("#059669"), QColor(Qt::white), register_label(state)};
    const std::array<Look, 3> looks = {{
        register_look,
        {QColor("#2563eb"), QColor(Qt::white), QStringLiteral("✏️ ویرایش")},
        {QColor("#dc2626"), QColor(Qt::white), QStringLiteral("🗑️ حذف")},
    }};
    const auto rects = _calculate_button_rects(option);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // A locked table (a registration at work) shows its buttons faded.
    if (!(option.state & QStyle::State_Enabled)) painter->setOpacity(0.45);
    QFont font = painter->font();
    font.setPointSize(9);
    font.setBold(true);
    painter->setFont(font);
    for (size_t i = 0; i < rects.size(); ++i) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(looks[i].fill);
        painter->drawRoundedRect(rects[i], 5, 5);
        painter->setPen(looks[i].text);
        // A label wider than its button ("❓ بررسی در سایت" on a small window) is drawn a little
        // smaller, then on two lines, always whole.
        const QRect room = rects[i].adjusted(3, 2, -3, -2);
        QFont fitted = font;
        int flags = Qt::AlignCenter;
        auto fits = [&] {
            return room.contains(QFontMetrics(fitted).boundingRect(room, flags, looks[i].label));
        };
        while (!fits() && fitted.pointSize() > 7) fitted.setPointSize(fitted.pointSize() - 1);
        if (!fits()) {
            flags |= Qt::TextWordWrap;
            fitted.setPointSize(font.pointSize());
            while (!fits() && fitted.pointSize() > 6) fitted.setPointSize(fitted.pointSize() - 1);
        }
        painter->setFont(fitted);
        painter->drawText(rects[i], flags, looks[i].label);
    }
    painter->restore();
}

bool ActionButtonDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                       const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (index.column() != ACTION_COLUMN || event->type() != QEvent::MouseButtonRelease) {
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
    const auto rects = _calculate_button_rects(option);
    const Callback* callbacks[] = {&on_register, &on_edit, &on_delete};
    for (size_t i = 0; i < rects.size(); ++i) {
        if (!rects[i].contains(pos)) continue;
        // The callback may open dialogs and reload the page; it gets its own copy of the index.
        const QModelIndex clicked = index;
        if (*callbacks[i]) (*callbacks[i])(clicked);
        return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool ActionButtonDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() == QEvent::ToolTip && index.column() == ACTION_COLUMN) {
        const QRect edit = _calculate_button_rects(option)[Edit];
        if (edit.contains(event->pos())) {
            QToolTip::showText(event->globalPos(),
                               keys::tip_with(QStringLiteral("ویرایش پذیرش"), keys::OPEN_ROW),
                               view->viewport(), edit);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}
