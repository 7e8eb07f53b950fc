#pragma once
// The three buttons in every row of the reception list: register on the portal, edit, delete.

#include <QRect>
#include <QString>
#include <QStyledItemDelegate>
#include <array>
#include <functional>

#include "core/json.h"
#include "models/reception_table_model.h"

// Paints the register, edit and delete buttons of a row into the action column and turns a
// mouse release on one of them into that button's callback.
class ActionButtonDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using Callback = std::function<void(const QModelIndex&)>;
    explicit ActionButtonDelegate(QObject* parent = nullptr);

    static constexpr int GAP = 6;
    // The list's column that holds the buttons.
    static constexpr int ACTION_COLUMN = 7;
    enum Button { Register = 0, Edit = 1, Delete = 2 };

    // Each takes the proxy index of the clicked cell; each may be absent.
    Callback on_register;
    Callback on_edit;
    Callback on_delete;
    // What the portal knows of a row's reception, as far as the backend tells: its register
    // button reads accordingly (the model's standing, models/reception_table_model.h).
    using PortalState = PortalStanding;
    // The row's portal state. Absent: every row is Unknown.
    std::function<PortalState(const QModelIndex&)> portal_state;

    // The three buttons in a cell: register, edit, delete from left to right on screen.
    static std::array<QRect, 3> _calculate_button_rects(const QStyleOptionViewItem& option);
    static std::array<QRect, 3> _calculate_button_rects(const QRect& cell);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    // Over the edit button: its key, Return on the row (the list opens the row's edit with it).
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The label of a row's register button.
    static QString register_label(PortalState state);

    // What a backend record says of the portal (portal_standing).
    static PortalState state_of(const Json& record) { return portal_standing(record); }
};
