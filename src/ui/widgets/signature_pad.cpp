#include "ui/widgets/signature_pad.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#if QT_CONFIG(tabletevent)
#include <QTabletEvent>
#endif

#include "reports/reception_sheet.h"
#include "services/reception_record.h"

namespace {

double round4(double v) { return std::round(v * 10000.0) / 10000.0; }

}  // namespace

SignaturePad::SignaturePad(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("signature_pad"));
    setCursor(Qt::CrossCursor);
    setMinimumSize(MIN_WIDTH, MIN_HEIGHT);
    setMaximumSize(MAX_WIDTH, MAX_HEIGHT);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SignaturePad::load_signature_data(const Json& data) {
    strokes_ = core::json_is_empty(data) ? Json::array() : reception::car_defects_strokes(data);
    drawing_ = false;
    update();
    emit signature_changed();
}

void SignaturePad::clear_signature() {
    strokes_ = Json::array();
    drawing_ = false;
    update();
    emit signature_changed();
}

Json SignaturePad::point_at(const QPointF& pos) const {
    const double w = std::max(1, width());
    const double h = std::max(1, height());
    return Json{{"x", round4(std::clamp(pos.x() / w, 0.0, 1.0))},
                {"y", round4(std::clamp(pos.y() / h, 0.0, 1.0))}};
}

void SignaturePad::begin_stroke(const QPointF& pos, int width) {
    Json stroke = Json::object();
    stroke["color"] = INK_COLOR;
    stroke["width"] = width;
    stroke["points"] = Json::array({point_at(pos)});
    strokes_.push_back(std::move(stroke));
    drawing_ = true;
    update();
}

void SignaturePad::extend_stroke(const QPointF& pos) {
    if (!drawing_ || strokes_.empty()) return;
    Json& points = strokes_.back()["points"];
    Json p = point_at(pos);
    if (!points.empty() && points.back() == p) return;  // the pen rests: no repeated points
    points.push_back(std::move(p));
    update();
}

void SignaturePad::end_stroke() {
    if (!drawing_) return;
    drawing_ = false;
    emit signature_changed();
}

void SignaturePad::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    begin_stroke(event->position(), INK_WIDTH);
}

void SignaturePad::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) extend_stroke(event->position());
}

void SignaturePad::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    extend_stroke(event->position());
    end_stroke();
}

#if QT_CONFIG(tabletevent)
void SignaturePad::tabletEvent(QTabletEvent* event) {
    switch (event->type()) {
        case QEvent::TabletPress: {
            // A light touch writes thin, a firm one up to twice the usual ink; a pen that
            // reports no pressure gives 0 or 1 and writes with the usual width.
            const double pressure = event->pressure();
            const int width = pressure > 0 && pressure < 1
                                  ? std::clamp(int(std::lround(1 + pressure * 5)), 1, 6)
                                  : INK_WIDTH;
            begin_stroke(event->position(), width);
            break;
        }
        case QEvent::TabletMove:
            if (event->buttons() != Qt::NoButton || drawing_) extend_stroke(event->position());
            break;
        case QEvent::TabletRelease:
            extend_stroke(event->position());
            end_stroke();
            break;
        default:
            event->ignore();
            return;
    }
    event->accept();  // no mouse event follows for this pen event
}
#endif

void SignaturePad::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // The line to sign on, as on paper.
    p.setPen(QPen(QColor(0xcb, 0xd5, 0xe1), 1, Qt::DashLine));
    const int base = height() * 3 / 4;
    p.drawLine(12, base, width() - 12, base);
    if (strokes_.empty() && !drawing_) {
        p.setPen(QColor(0x94, 0xa3, 0xb8));
        p.drawText(rect().adjusted(0, 0, 0, -height() / 3), Qt::AlignCenter,
                   QStringLiteral("محل امضای مشتری"));
    }
    reports::draw_strokes(&p, QRectF(rect()), strokes_, width());
}

SignatureGroup build_signature_group(SignaturePad* pad, QWidget* parent) {
    SignatureGroup g;
    g.group = new QGroupBox(QStringLiteral("✍️ امضای مشتری"), parent);
    g.group->setObjectName(QStringLiteral("signature_group"));
    auto* layout = new QVBoxLayout(g.group);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    auto* hint = new QLabel(
        QStringLiteral(
            "مشتری پس از مطالعه برگه پذیرش اینجا امضا می‌کند."),
        g.group);
    row->addWidget(hint);
    row->addStretch();
    g.btn_clear = new QPushButton(QStringLiteral("پاک کردن امضا"), g.group);
    g.btn_clear->setObjectName(QStringLiteral("btn_clear_signature"));
    g.btn_clear->setFixedHeight(26);
    g.btn_clear->setCursor(Qt::PointingHandCursor);
    g.btn_clear->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #7f1d1d; color: #fecaca; border-radius: 5px; padding: 2px 10px; "
        "font-size: 11px; } QPushButton:hover { background-color: #991b1b; }"));
    g.btn_clear->setEnabled(pad->has_signature());
    QObject::connect(g.btn_clear, &QPushButton::clicked, pad, &SignaturePad::clear_signature);
    QPushButton* clear = g.btn_clear;
    QObject::connect(pad, &SignaturePad::signature_changed, clear,
                     [pad, clear] { clear->setEnabled(pad->has_signature()); });
    row->addWidget(g.btn_clear);
    layout->addLayout(row);

    auto* pad_row = new QHBoxLayout();
    pad_row->addStretch();
    pad->setParent(g.group);
    pad_row->addWidget(pad);
    pad_row->addStretch();
    layout->addLayout(pad_row);
    return g;
}
