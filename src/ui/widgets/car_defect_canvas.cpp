#include "ui/widgets/car_defect_canvas.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/settings.h"
#include "ui/widgets/stroke_raster.h"

namespace {

const QString kDefaultColor = QStringLiteral("#ef4444");
constexpr int kDefaultWidth = 3;
// The smallest dot a click leaves, so thin pens still make a visible mark.
constexpr double kMinDotRadius = 3.0;

const char* const kPictureNames[] = {"assets/img/car_defect_bg.PNG", "assets/img/car_defect_bg1.PNG"};

double round4(double v) { return std::round(v * 10000.0) / 10000.0; }

// A stored number may come as a JSON number or as its text; anything else has no value.
bool json_number(const Json& v, double* out) {
    if (v.is_number()) {
        *out = v.get<double>();
        return std::isfinite(*out);
    }
    if (v.is_string()) {
        bool ok = false;
        double d = QString::fromStdString(v.get<std::string>()).trimmed().toDouble(&ok);
        if (ok && std::isfinite(d)) {
            *out = d;
            return true;
        }
    }
    return false;
}

double json_number_or(const Json& obj, const char* key, double fallback) {
    if (!obj.is_object()) return fallback;
    auto it = obj.find(key);
    if (it == obj.end()) return fallback;
    double d = 0;
    return json_number(*it, &d) ? d : fallback;
}

// A stored drawing as the list it holds: a JSON text is parsed (text that is not JSON is no
// drawing at all); nullopt when the value is neither empty nor a list, which keeps the drawing.
std::optional<Json> stored_strokes(const Json& data) {
    if (core::json_is_empty(data)) return Json::array();
    Json value = data;
    if (data.is_string()) {
        auto parsed = core::json_parse(data.get<std::string>());
        value = parsed ? *parsed : Json::array();
    }
    if (value.is_array()) return value;
    return std::nullopt;
}

// Rebuilds one stored entry as a clean stroke; pixel points of the older 760 x 400 drawing
// area become fractions.
Json rebuild_legacy_stroke(const Json& entry) {
    Json stroke = Json::object();
    Json color = entry.is_object() && entry.contains("color") ? entry["color"] : Json();
    stroke["color"] = core::json_is_empty(color) ? Json(kDefaultColor.toStdString()) : color;
    Json width = entry.is_object() && entry.contains("width") ? entry["width"] : Json();
    stroke["width"] = width.is_null() ? Json(kDefaultWidth) : width;
    Json points = Json::array();
    if (entry.is_object() && entry.contains("points") && entry["points"].is_array()) {
        for (const Json& p : entry["points"]) {
            double x = json_number_or(p, "x", 0.0);
            double y = json_number_or(p, "y", 0.0);
            if (x > 1.0 || y > 1.0) {
                x = round4(x / CarDefectCanvas::LEGACY_WIDTH);
                y = round4(y / CarDefectCanvas::LEGACY_HEIGHT);
            }
            points.push_back(Json{{"x", x}, {"y", y}});
        }
    }
    stroke["points"] = std::move(points);
    return stroke;
}

}  // namespace

CarDefectCanvas::CarDefectCanvas(QWidget* parent, LoadVariant variant) : QWidget(parent), variant_(variant) {
    setCursor(Qt::CrossCursor);
    setMinimumSize(MIN_WIDTH, MIN_HEIGHT);
    setMaximumSize(MAX_WIDTH, MAX_HEIGHT);
    setAttribute(Qt::WA_OpaquePaintEvent);

    set_background_image(find_background_image());
}

void CarDefectCanvas::set_background_image(const QString& path) {
    bg_pixmap_ = QPixmap();
    bg_scaled_ = QImage();
    bg_path_.clear();
    invalidate_layer();
    if (!path.isEmpty()) {
        QImage img(path);
        if (!img.isNull()) bg_pixmap_ = QPixmap::fromImage(img);
        if (!bg_pixmap_.isNull()) bg_path_ = path;
    }
    update();
}

QStringList CarDefectCanvas::background_candidates() {
    QStringList out;
    auto add_in = [&out](const QString& dir) {
        for (const char* name : kPictureNames) out << QDir(dir).filePath(QString::fromLatin1(name));
    };
    add_in(settings::resource_base_dir());
    if (settings::packaged() && QCoreApplication::instance()) add_in(QCoreApplication::applicationDirPath());
    add_in(QDir::currentPath());
    return out;
}

QString CarDefectCanvas::first_usable_image(const QStringList& candidates) {
    for (const QString& path : candidates) {
        QFileInfo info(path);
        if (!info.exists() || !info.isFile()) continue;
        QImage img(path);
        if (img.isNull() || img.width() == 0 || img.height() == 0) continue;  // unreadable: try the next
        return path;
    }
    return {};
}

void CarDefectCanvas::set_pen_color(const QString& hex_color) { pen_color_ = hex_color; }

void CarDefectCanvas::set_pen_width(int width) { pen_width_ = width; }

void CarDefectCanvas::undo_last() {
    if (strokes_.empty()) return;
    if (current_stroke_ == static_cast<int>(strokes_.size()) - 1) current_stroke_ = -1;
    strokes_.erase(strokes_.end() - 1);
    const int left = static_cast<int>(strokes_.size());
    if (layer_strokes_ > left) {
        // The stroke taken back is already on the layer: the copy kept from before it was
        // added spares redrawing the whole drawing for the usual single undo.
        if (!layer_dirty_ && layer_prev_strokes_ == left && layer_prev_.size() == layer_.size()) {
            layer_ = layer_prev_;
            layer_strokes_ = left;
        } else {
            invalidate_layer();
        }
        layer_prev_strokes_ = -1;
    }
    update();
    emit defects_changed();
}

void CarDefectCanvas::clear_canvas() {
    const bool had_strokes = !strokes_.empty();
    strokes_ = Json::array();
    current_stroke_ = -1;
    invalidate_layer();
    update();
    // Clearing an empty drawing changes nothing.
    if (had_strokes) emit defects_changed();
}

void CarDefectCanvas::reset() {
    pen_color_ = kDefaultColor;
    pen_width_ = kDefaultWidth;
    clear_canvas();
}

void CarDefectCanvas::set_strokes(Json strokes) {
    strokes_ = std::move(strokes);
    current_stroke_ = -1;
    invalidate_layer();
    update();
    emit defects_changed();
}

void CarDefectCanvas::load_defects_data(const Json& data) {
    if (core::json_is_empty(data)) {
        clear_canvas();
        return;
    }
    std::optional<Json> list = stored_strokes(data);
    if (!list) return;  // valid JSON but not a drawing: keep what is there
    if (variant_ == LoadVariant::ReceptionForm) {
        set_strokes(std::move(*list));
        return;
    }
    Json rebuilt = Json::array();
    for (const Json& entry : *list) rebuilt.push_back(rebuild_legacy_stroke(entry));
    set_strokes(std::move(rebuilt));
}

Json CarDefectCanvas::point_at(const QPointF& pos, bool clamp) const {
    const double w = std::max(1, width());
    const double h = std::max(1, height());
    double x = pos.x() / w;
    double y = pos.y() / h;
    if (clamp) {
        x = std::clamp(x, 0.0, 1.0);
        y = std::clamp(y, 0.0, 1.0);
    }
    return Json{{"x", round4(x)}, {"y", round4(y)}};
}

void CarDefectCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    Json stroke = Json::object();
    stroke["color"] = pen_color_.toStdString();
    stroke["width"] = pen_width_;
    stroke["points"] = Json::array({point_at(event->position(), false)});
    strokes_.push_back(std::move(stroke));
    current_stroke_ = static_cast<int>(strokes_.size()) - 1;
    update();
    emit defects_changed();
}

void CarDefectCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || current_stroke_ < 0) return;
    Json point = point_at(event->position(), true);
    strokes_[current_stroke_]["points"].push_back(std::move(point));
    update();
}

void CarDefectCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    current_stroke_ = -1;
}

void CarDefectCanvas::invalidate_layer() {
    layer_dirty_ = true;
    layer_prev_strokes_ = -1;
}

void CarDefectCanvas::paint_background(QImage& layer) const {
    if (!bg_pixmap_.isNull()) {
        // Stretched to the whole widget, aspect ratio not kept: stroke fractions are fractions
        // of the picture too. The stretched picture is kept until the size changes, so a load
        // or an undo does not pay for the smooth scaling again.
        if (bg_scaled_.size() != layer.size()) {
            bg_scaled_ = bg_pixmap_.toImage()
                             .scaled(layer.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_RGB32);
        }
        const qreal dpr = layer.devicePixelRatio();
        layer = bg_scaled_;
        layer.setDevicePixelRatio(dpr);
        return;
    }
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect area(QPoint(0, 0), layer.deviceIndependentSize().toSize());
    painter.fillRect(area, QColor(QStringLiteral("#0f172a")));
    painter.setPen(QColor(QStringLiteral("#475569")));
    painter.drawText(area, Qt::AlignCenter, QStringLiteral("تصویر پس‌زمینه خودرو یافت نشد"));
}

void CarDefectCanvas::prepare_stroke(const Json& stroke, double w, double h, double dpr,
                                     std::vector<PreparedStroke>& out) {
    if (!stroke.is_object()) return;
    auto p = stroke.find("points");
    if (p == stroke.end() || !p->is_array() || p->empty()) return;

    PreparedStroke prepared;
    prepared.color = QColor(kDefaultColor);
    auto c = stroke.find("color");
    if (c != stroke.end() && c->is_string()) {
        QColor own(QString::fromStdString(c->get<std::string>()));
        if (own.isValid()) prepared.color = own;
    }
    const double width = json_number_or(stroke, "width", kDefaultWidth);

    // The pen is round-capped and round-joined, so the stroke is every point within half the
    // pen width of its path. A one-point stroke is a disc of radius max(width, 3) outlined
    // with the pen, which reaches half the pen width beyond it.
    prepared.points.reserve(p->size());
    for (const Json& pt : *p) {
        prepared.points.emplace_back(json_number_or(pt, "x", 0.0) * w * dpr,
                                     json_number_or(pt, "y", 0.0) * h * dpr);
    }
    const double reach =
        prepared.points.size() == 1 ? std::max(width, kMinDotRadius) + width / 2.0 : width / 2.0;
    prepared.reach = reach * dpr;
    out.push_back(std::move(prepared));
}

void CarDefectCanvas::paintEvent(QPaintEvent*) {
    const qreal dpr = devicePixelRatioF();
    const QSize px = size() * dpr;
    const int total = static_cast<int>(strokes_.size());
    const int finished = current_stroke_ >= 0 ? current_stroke_ : total;
    const double w = width();
    const double h = height();

    if (layer_dirty_ || layer_.size() != px || layer_.devicePixelRatio() != dpr ||
        layer_strokes_ > finished) {
        layer_ = QImage(px, QImage::Format_RGB32);
        layer_.setDevicePixelRatio(dpr);
        paint_background(layer_);
        layer_strokes_ = 0;
        layer_dirty_ = false;
        layer_prev_strokes_ = -1;
    }
    if (layer_strokes_ < finished) {
        layer_prev_ = layer_;  // shared until the raster below writes to the layer
        layer_prev_strokes_ = layer_strokes_;
        std::vector<PreparedStroke> batch;
        batch.reserve(static_cast<size_t>(finished - layer_strokes_));
        for (int i = layer_strokes_; i < finished; ++i) prepare_stroke(strokes_[i], w, h, dpr, batch);
        paint_strokes(&layer_, batch);
        layer_strokes_ = finished;
    }

    QPainter painter(this);
    if (finished == total) {
        painter.drawImage(QPointF(0, 0), layer_);
        return;
    }
    // The stroke being drawn goes onto a copy of the layer the same way it will go onto the
    // layer itself once the button is released, so it does not change when it is finished.
    QImage live = layer_.copy();
    live.setDevicePixelRatio(dpr);
    std::vector<PreparedStroke> batch;
    for (int i = finished; i < total; ++i) prepare_stroke(strokes_[i], w, h, dpr, batch);
    paint_strokes(&live, batch);
    painter.drawImage(QPointF(0, 0), live);
}

// ---------------------------------------------------------------------------------------------

namespace {

struct PenChoice {
    const char* color;
    const char* tooltip;
};

const PenChoice kPenColors[] = {
    {"#ef4444", "قرمز (خط/رنگ)"},
    {"#f59e0b", "نارنجی (قری)"},
    {"#3b82f6", "آبی (تعویض)"},
    {"#111827", "مشکی"},
};

struct WidthChoice {
    const char* label;
    int width;
};

const WidthChoice kPenWidths[] = {
    {"نازک (2px)", 2},
    {"متوسط (4px)", 4},
    {"ضخیم (6px)", 6},
};

const char* const kToolButtonStyle =
    "QPushButton { background-color: %1; color: %2; border-radius: 5px; padding: 2px 10px; font-size: 11px; "
    "} QPushButton:focus { border: 2px solid #38bdf8; padding: 0px 8px; }";

}  // namespace

QString disc_style(const QString& color) {
    // With the focus, a thick ring that stands out from the disc's own colour: dark on the
    // light discs, light on the black one.
    const QColor c(color);
    const double luminance = 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
    const QString ring = luminance < 0.25 ? QStringLiteral("#f8fafc") : QStringLiteral("#0b1120");
    return QStringLiteral(
               "QPushButton { background-color: %1; border-radius: 10px; border: 1.5px solid #ffffff; } "
               "QPushButton:focus { border: 4px solid %2; }")
        .arg(color, ring);
}

DefectsGroup build_defects_group(CarDefectCanvas* canvas, QWidget* parent) {
    DefectsGroup g;
    g.group = new QGroupBox(QStringLiteral("🚗 علامت‌گذاری عیوب بدنه خودرو (خط، ضربه و رنگ‌شدگی)"), parent);
    auto* layout = new QVBoxLayout(g.group);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    auto* toolbar = new QHBoxLayout();
    toolbar->setSpacing(6);
    toolbar->addWidget(new QLabel(QStringLiteral("رنگ قلم:"), g.group));
    for (const PenChoice& choice : kPenColors) {
        auto* btn = new QPushButton(g.group);
        btn->setFixedSize(20, 20);
        btn->setStyleSheet(disc_style(QLatin1String(choice.color)));
        btn->setAutoDefault(true);
        btn->setCursor(Qt::PointingHandCursor);
        btn->setToolTip(QString::fromUtf8(choice.tooltip));
        const QString color = QLatin1String(choice.color);
        QObject::connect(btn, &QPushButton::clicked, canvas,
                         [canvas, color] { canvas->set_pen_color(color); });
        toolbar->addWidget(btn);
        g.color_buttons << btn;
    }
    toolbar->addSpacing(10);
    toolbar->addWidget(new QLabel(QStringLiteral("ضخامت:"), g.group));

    g.cmb_pen_width = new QComboBox(g.group);
    g.cmb_pen_width->setObjectName(QStringLiteral("cmb_pen_width"));
    g.cmb_pen_width->setFixedWidth(100);
    for (const WidthChoice& choice : kPenWidths)
        g.cmb_pen_width->addItem(QString::fromUtf8(choice.label), choice.width);
    // Shown on the middle entry, but connected only afterwards: the canvas keeps its starting
    // width 3 until the clerk picks a width.
    g.cmb_pen_width->setCurrentIndex(1);
    QComboBox* cmb = g.cmb_pen_width;
    QObject::connect(cmb, &QComboBox::currentIndexChanged, canvas, [canvas, cmb](int index) {
        if (index >= 0) canvas->set_pen_width(cmb->itemData(index).toInt());
    });
    // 100 px wide, unless the host's sheet leaves too little room inside for the longest
    // entry: then as wide as it needs, so "متوسط (4px)" is never cut short.
    g.cmb_pen_width->ensurePolished();
    g.cmb_pen_width->setFixedWidth(std::max(100, g.cmb_pen_width->sizeHint().width()));
    toolbar->addWidget(g.cmb_pen_width);
    toolbar->addStretch();

    g.btn_undo = new QPushButton(QStringLiteral("↩ بازگشت (Undo)"), g.group);
    g.btn_undo->setObjectName(QStringLiteral("btn_undo"));
    g.btn_undo->setFixedHeight(26);
    g.btn_undo->setCursor(Qt::PointingHandCursor);
    g.btn_undo->setStyleSheet(QString::fromLatin1(kToolButtonStyle).arg("#334155", "#f8fafc"));
    g.btn_undo->setAutoDefault(true);
    QObject::connect(g.btn_undo, &QPushButton::clicked, canvas, &CarDefectCanvas::undo_last);
    toolbar->addWidget(g.btn_undo);

    g.btn_clear = new QPushButton(QStringLiteral("🗑️ پاک کردن کل بوم"), g.group);
    g.btn_clear->setObjectName(QStringLiteral("btn_clear_canvas"));
    g.btn_clear->setFixedHeight(26);
    g.btn_clear->setCursor(Qt::PointingHandCursor);
    g.btn_clear->setStyleSheet(QString::fromLatin1(kToolButtonStyle).arg("#7f1d1d", "#fecaca"));
    g.btn_clear->setAutoDefault(true);
    QObject::connect(g.btn_clear, &QPushButton::clicked, canvas, &CarDefectCanvas::clear_canvas);
    toolbar->addWidget(g.btn_clear);
    layout->addLayout(toolbar);

    auto* canvas_row = new QHBoxLayout();
    canvas_row->addStretch();
    canvas_row->addWidget(canvas);
    canvas_row->addStretch();
    layout->addLayout(canvas_row);
    return g;
}
