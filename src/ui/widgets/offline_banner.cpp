#include "ui/widgets/offline_banner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

OfflineBanner::OfflineBanner(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("offline_banner"));
    setStyleSheet(QStringLiteral(
        "QFrame#offline_banner { background-color: #451a03; border: 1px solid #f59e0b; border-radius: 8px; }"
        "QFrame#offline_banner QLabel { color: #fde68a; font-size: 12px; font-weight: 700; background: "
        "transparent;"
        " border: none; }"
        "QFrame#offline_banner QPushButton { background-color: #b45309; color: #ffffff; font-size: 12px;"
        " font-weight: 700; border: none; border-radius: 6px; padding: 4px 14px; }"
        "QFrame#offline_banner QPushButton:hover { background-color: #d97706; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(10);
    lbl_text = new QLabel(
        QStringLiteral(
            "⚠️ ارتباط با سرور برقرار نیست — فهرست به‌روز نیست"),
        this);
    btn_retry = new QPushButton(QStringLiteral("🔄 تلاش دوباره"), this);
    btn_retry->setObjectName(QStringLiteral("btn_retry"));
    btn_retry->setCursor(Qt::PointingHandCursor);
    btn_retry->setFixedHeight(30);
    row->addWidget(lbl_text);
    row->addStretch();
    row->addWidget(btn_retry);
    connect(btn_retry, &QPushButton::clicked, this, &OfflineBanner::retry_requested);
    hide();
}

void OfflineBanner::set_failed(bool failed) { setVisible(failed); }
