#include "ui/widgets/empty_result.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QEvent>
#include <QLabel>

EmptyResultNote::EmptyResultNote(QAbstractItemView* view)
    : QObject(view), model_(view->model()), label_(new QLabel(text(), view->viewport())) {
    label_->setObjectName(QStringLiteral("lbl_empty_result"));
    label_->setAlignment(Qt::AlignCenter);
    label_->setStyleSheet(
        QStringLiteral("QLabel#lbl_empty_result { color: #94a3b8; font-size: 14px; font-weight: 600; "
                       "background: transparent; }"));
    // The clicks go to the table under it.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->hide();
    view->viewport()->installEventFilter(this);
    QAbstractItemModel* model = model_;
    connect(model, &QAbstractItemModel::modelReset, this, &EmptyResultNote::update);
    connect(model, &QAbstractItemModel::layoutChanged, this, &EmptyResultNote::update);
    connect(model, &QAbstractItemModel::rowsInserted, this, &EmptyResultNote::update);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &EmptyResultNote::update);
}

QString EmptyResultNote::text() { return QStringLiteral("موردی یافت نشد"); }

void EmptyResultNote::set_loaded(bool loaded) {
    loaded_ = loaded;
    update();
}

bool EmptyResultNote::eventFilter(QObject* watched, QEvent* event) {
    if (label_ && event->type() == QEvent::Resize && watched == label_->parentWidget())
        label_->setGeometry(label_->parentWidget()->rect());
    return false;
}

void EmptyResultNote::update() {
    // While the view is destroyed, its viewport (and the label) may go before its model,
    // which empties itself on its way out.
    if (!label_ || !model_) return;
    label_->setGeometry(label_->parentWidget()->rect());
    label_->setVisible(loaded_ && model_->rowCount() == 0);
}
