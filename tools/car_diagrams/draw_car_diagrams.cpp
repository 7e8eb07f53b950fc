// Draws the two car diagram pictures the defect canvas shows:
//   car_defect_bg.PNG   a schematic top view of a car (bonnet, windscreen, roof, rear window,
//                       boot, four doors, wheels and mirrors);
//   car_defect_bg1.PNG  a sheet of views: left side above, front / top / rear in the middle,
//                       right side below;
//   combo_down_arrow.png the small slate triangle of the forms' combo boxes (style sheets
//                       cannot draw one themselves).
// Light paper with slate lines, so the red, orange, blue and black pens all stand out.
//
// Usage: draw_car_diagrams OUTPUT_DIR   (QT_QPA_PLATFORM=offscreen is fine)

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

constexpr int kWidth = 1470;
constexpr int kHeight = 980;

const QColor kPaper(0xf1, 0xf5, 0xf9);
const QColor kBody(0xff, 0xff, 0xff);
const QColor kGlass(0xdb, 0xea, 0xf5);
const QColor kTyre(0x64, 0x74, 0x8b);
const QColor kOutline(0x47, 0x55, 0x69);
const QColor kPanel(0x94, 0xa3, 0xb8);
const QColor kLamp(0xe2, 0xe8, 0xf0);

// Positions inside a view's box as fractions of its width and height.
struct Box {
    QRectF r;
    QPointF p(double u, double v) const { return {r.left() + u * r.width(), r.top() + v * r.height()}; }
    double x(double u) const { return r.left() + u * r.width(); }
    double y(double v) const { return r.top() + v * r.height(); }
    QRectF rect(double u0, double v0, double u1, double v1) const { return QRectF(p(u0, v0), p(u1, v1)); }
};

QPen outline(double w = 4.0) { return QPen(kOutline, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }
QPen panel(double w = 2.5) { return QPen(kPanel, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

QPainterPath polygon(const Box& b, std::initializer_list<QPointF> uv) {
    QPainterPath path;
    bool first = true;
    for (const QPointF& q : uv) {
        if (first)
            path.moveTo(b.p(q.x(), q.y()));
        else
            path.lineTo(b.p(q.x(), q.y()));
        first = false;
    }
    path.closeSubpath();
    return path;
}

// Top view, front to the right.
void draw_top(QPainter& g, const Box& b) {
    // Wheels first: the body covers their inner half.
    g.setPen(outline(3));
    g.setBrush(kTyre);
    for (double u : {0.20, 0.76}) {
        g.drawRoundedRect(b.rect(u - 0.065, -0.035, u + 0.065, 0.12), 8, 8);
        g.drawRoundedRect(b.rect(u - 0.065, 0.88, u + 0.065, 1.035), 8, 8);
    }
    // Mirrors at the foot of the windscreen.
    g.setBrush(kBody);
    g.drawPath(polygon(b, {{0.66, 0.06}, {0.64, -0.07}, {0.60, -0.07}, {0.60, 0.06}}));
    g.drawPath(polygon(b, {{0.66, 0.94}, {0.64, 1.07}, {0.60, 1.07}, {0.60, 0.94}}));

    // Body: a long rounded shape, blunter at the rear.
    QPainterPath body;
    body.moveTo(b.p(0.06, 0.04));
    body.lineTo(b.p(0.86, 0.03));
    body.cubicTo(b.p(0.97, 0.05), b.p(1.0, 0.18), b.p(1.0, 0.5));
    body.cubicTo(b.p(1.0, 0.82), b.p(0.97, 0.95), b.p(0.86, 0.97));
    body.lineTo(b.p(0.06, 0.96));
    body.cubicTo(b.p(0.01, 0.95), b.p(0.0, 0.80), b.p(0.0, 0.5));
    body.cubicTo(b.p(0.0, 0.20), b.p(0.01, 0.05), b.p(0.06, 0.04));
    g.setPen(outline(5));
    g.setBrush(kBody);
    g.drawPath(body);

    // Glass: windscreen, rear window and the four side windows.
    g.setPen(outline(3.5));
    g.setBrush(kGlass);
    g.drawPath(polygon(b, {{0.62, 0.17}, {0.70, 0.10}, {0.72, 0.5}, {0.70, 0.90}, {0.62, 0.83}}));
    g.drawPath(polygon(b, {{0.28, 0.17}, {0.23, 0.12}, {0.215, 0.5}, {0.23, 0.88}, {0.28, 0.83}}));
    g.drawPath(polygon(b, {{0.48, 0.11}, {0.60, 0.11}, {0.615, 0.16}, {0.48, 0.16}}));
    g.drawPath(polygon(b, {{0.30, 0.16}, {0.46, 0.16}, {0.46, 0.11}, {0.32, 0.12}}));
    g.drawPath(polygon(b, {{0.48, 0.89}, {0.60, 0.89}, {0.615, 0.84}, {0.48, 0.84}}));
    g.drawPath(polygon(b, {{0.30, 0.84}, {0.46, 0.84}, {0.46, 0.89}, {0.32, 0.88}}));

    // Roof panel.
    g.setBrush(kBody);
    g.setPen(outline(3.5));
    g.drawRoundedRect(b.rect(0.29, 0.18, 0.61, 0.82), 18, 18);
    g.setPen(panel());
    g.drawLine(b.p(0.31, 0.30), b.p(0.59, 0.30));
    g.drawLine(b.p(0.31, 0.70), b.p(0.59, 0.70));

    // Bonnet: its rear edge at the windscreen, two creases running forward.
    g.setPen(outline(3));
    QPainterPath bonnet;
    bonnet.moveTo(b.p(0.735, 0.08));
    bonnet.cubicTo(b.p(0.75, 0.30), b.p(0.75, 0.70), b.p(0.735, 0.92));
    g.setBrush(Qt::NoBrush);
    g.drawPath(bonnet);
    g.setPen(panel());
    g.drawLine(b.p(0.78, 0.30), b.p(0.95, 0.34));
    g.drawLine(b.p(0.78, 0.70), b.p(0.95, 0.66));
    // Boot lid.
    g.setPen(outline(3));
    QPainterPath boot;
    boot.moveTo(b.p(0.19, 0.09));
    boot.cubicTo(b.p(0.175, 0.30), b.p(0.175, 0.70), b.p(0.19, 0.91));
    g.drawPath(boot);
    g.setPen(panel());
    g.drawLine(b.p(0.05, 0.30), b.p(0.16, 0.30));
    g.drawLine(b.p(0.05, 0.70), b.p(0.16, 0.70));

    // Door seams on both flanks (front door from the A-pillar, rear door to the C-pillar) and handles.
    g.setPen(outline(3));
    for (double u : {0.625, 0.47, 0.29}) {
        g.drawLine(b.p(u, 0.035), b.p(u, 0.11));
        g.drawLine(b.p(u, 0.965), b.p(u, 0.89));
    }
    g.setPen(QPen(kOutline, 5, Qt::SolidLine, Qt::RoundCap));
    for (double u : {0.50, 0.34}) {
        g.drawLine(b.p(u, 0.06), b.p(u + 0.03, 0.06));
        g.drawLine(b.p(u, 0.94), b.p(u + 0.03, 0.94));
    }

    // Lamps at the four corners.
    g.setPen(outline(2.5));
    g.setBrush(kLamp);
    g.drawPath(polygon(b, {{0.93, 0.08}, {0.975, 0.15}, {0.985, 0.25}, {0.95, 0.22}}));
    g.drawPath(polygon(b, {{0.93, 0.92}, {0.975, 0.85}, {0.985, 0.75}, {0.95, 0.78}}));
    g.drawRoundedRect(b.rect(0.008, 0.10, 0.03, 0.24), 4, 4);
    g.drawRoundedRect(b.rect(0.008, 0.76, 0.03, 0.90), 4, 4);
}

// Side view; `front_right` puts the bonnet on the right.
void draw_side(QPainter& g, const Box& box, bool front_right) {
    g.save();
    if (!front_right) {
        // Mirror the box onto itself so one drawing serves both flanks.
        g.translate(box.r.left() + box.r.right(), 0);
        g.scale(-1, 1);
    }
    const Box& b = box;
    const double r = 0.075 * b.r.width();        // wheel radius
    const double ra = r * 1.12;                  // wheel arch radius
    const double wy = b.r.bottom() - r - 2;      // wheel centre height
    const double by = wy + 0.02 * b.r.height();  // sill line
    const double cx_rear = b.x(0.20);
    const double cx_front = b.x(0.80);

    QPainterPath body;
    body.moveTo(b.p(0.015, 0.78));
    body.lineTo(b.p(0.02, 0.46));
    body.lineTo(b.p(0.05, 0.40));
    body.lineTo(b.p(0.22, 0.38));
    body.lineTo(b.p(0.33, 0.10));
    body.lineTo(b.p(0.60, 0.08));
    body.lineTo(b.p(0.72, 0.36));
    body.lineTo(b.p(0.94, 0.43));
    body.cubicTo(b.p(0.99, 0.46), b.p(0.995, 0.55), b.p(0.99, 0.78));
    body.lineTo(QPointF(cx_front + ra, by));
    body.arcTo(QRectF(cx_front - ra, wy - ra, 2 * ra, 2 * ra), 0, 180);
    body.lineTo(QPointF(cx_rear + ra, by));
    body.arcTo(QRectF(cx_rear - ra, wy - ra, 2 * ra, 2 * ra), 0, 180);
    body.lineTo(b.p(0.015, 0.78));
    body.closeSubpath();
    g.setPen(outline(5));
    g.setBrush(kBody);
    g.drawPath(body);

    // Windows: rear quarter, rear door, front door.
    g.setPen(outline(3.5));
    g.setBrush(kGlass);
    g.drawPath(polygon(b, {{0.25, 0.37}, {0.34, 0.14}, {0.40, 0.14}, {0.40, 0.37}}));
    g.drawPath(polygon(b, {{0.42, 0.37}, {0.42, 0.14}, {0.52, 0.13}, {0.52, 0.37}}));
    g.drawPath(polygon(b, {{0.54, 0.37}, {0.54, 0.13}, {0.59, 0.13}, {0.69, 0.36}}));

    // Door seams, handles, sill and the shoulder line.
    g.setPen(outline(3));
    g.drawLine(b.p(0.41, 0.14), QPointF(b.x(0.41), by));
    g.drawLine(b.p(0.53, 0.13), QPointF(b.x(0.53), by));
    g.drawLine(b.p(0.70, 0.37), QPointF(b.x(0.68), by));
    g.setPen(QPen(kOutline, 5, Qt::SolidLine, Qt::RoundCap));
    g.drawLine(b.p(0.44, 0.47), b.p(0.47, 0.47));
    g.drawLine(b.p(0.56, 0.47), b.p(0.59, 0.47));
    g.setPen(panel());
    g.drawLine(b.p(0.04, 0.52), b.p(0.97, 0.52));
    g.drawLine(QPointF(cx_rear + ra + 6, by - 10), QPointF(cx_front - ra - 6, by - 10));

    // Mirror, lamps.
    g.setPen(outline(3));
    g.setBrush(kBody);
    g.drawPath(polygon(b, {{0.66, 0.30}, {0.70, 0.28}, {0.71, 0.36}, {0.67, 0.37}}));
    g.setBrush(kLamp);
    g.drawPath(polygon(b, {{0.93, 0.45}, {0.985, 0.49}, {0.985, 0.55}, {0.94, 0.53}}));
    g.drawRoundedRect(b.rect(0.018, 0.44, 0.05, 0.54), 4, 4);

    // Wheels.
    for (double cx : {cx_rear, cx_front}) {
        g.setPen(outline(4));
        g.setBrush(kTyre);
        g.drawEllipse(QPointF(cx, wy), r, r);
        g.setBrush(kLamp);
        g.drawEllipse(QPointF(cx, wy), r * 0.55, r * 0.55);
        g.setBrush(kOutline);
        g.drawEllipse(QPointF(cx, wy), r * 0.12, r * 0.12);
    }
    g.restore();
}

// Front (`rear` false) or rear view.
void draw_end(QPainter& g, const Box& b, bool rear) {
    // Tyres below the body, mirrors beside the cabin.
    g.setPen(outline(3));
    g.setBrush(kTyre);
    g.drawRoundedRect(b.rect(0.08, 0.78, 0.26, 0.98), 8, 8);
    g.drawRoundedRect(b.rect(0.74, 0.78, 0.92, 0.98), 8, 8);
    g.setBrush(kBody);
    if (!rear) {
        g.drawPath(polygon(b, {{0.16, 0.40}, {0.02, 0.36}, {0.02, 0.44}, {0.16, 0.46}}));
        g.drawPath(polygon(b, {{0.84, 0.40}, {0.98, 0.36}, {0.98, 0.44}, {0.84, 0.46}}));
    }

    QPainterPath body;
    body.moveTo(b.p(0.22, 0.12));
    body.lineTo(b.p(0.78, 0.12));
    body.lineTo(b.p(0.88, 0.42));
    body.cubicTo(b.p(0.95, 0.44), b.p(0.96, 0.50), b.p(0.96, 0.58));
    body.lineTo(b.p(0.95, 0.84));
    body.lineTo(b.p(0.05, 0.84));
    body.lineTo(b.p(0.04, 0.58));
    body.cubicTo(b.p(0.04, 0.50), b.p(0.05, 0.44), b.p(0.12, 0.42));
    body.closeSubpath();
    g.setPen(outline(5));
    g.setBrush(kBody);
    g.drawPath(body);

    // Windscreen or rear window.
    g.setPen(outline(3.5));
    g.setBrush(kGlass);
    g.drawPath(polygon(b, {{0.26, 0.17}, {0.74, 0.17}, {0.83, 0.41}, {0.17, 0.41}}));

    g.setBrush(kLamp);
    g.setPen(outline(3));
    if (!rear) {
        // Headlamps, grille, bumper.
        g.drawPath(polygon(b, {{0.08, 0.50}, {0.30, 0.52}, {0.28, 0.60}, {0.08, 0.58}}));
        g.drawPath(polygon(b, {{0.92, 0.50}, {0.70, 0.52}, {0.72, 0.60}, {0.92, 0.58}}));
        g.setBrush(kBody);
        g.drawRoundedRect(b.rect(0.34, 0.52, 0.66, 0.62), 8, 8);
        g.setPen(panel());
        for (double v : {0.555, 0.585}) g.drawLine(b.p(0.36, v), b.p(0.64, v));
        g.setPen(outline(3));
        g.drawRoundedRect(b.rect(0.38, 0.68, 0.62, 0.76), 4, 4);
    } else {
        // Tail lamps, boot lid, number plate.
        g.drawRoundedRect(b.rect(0.07, 0.48, 0.26, 0.58), 6, 6);
        g.drawRoundedRect(b.rect(0.74, 0.48, 0.93, 0.58), 6, 6);
        g.setBrush(Qt::NoBrush);
        g.drawPath(polygon(b, {{0.20, 0.44}, {0.80, 0.44}, {0.78, 0.64}, {0.22, 0.64}}));
        g.setBrush(kBody);
        g.drawRoundedRect(b.rect(0.38, 0.68, 0.62, 0.76), 4, 4);
    }
    g.setPen(panel());
    g.drawLine(b.p(0.06, 0.66), b.p(0.30, 0.66));
    g.drawLine(b.p(0.70, 0.66), b.p(0.94, 0.66));
}

QImage new_sheet() {
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    img.fill(kPaper);
    return img;
}

bool save(const QImage& img, const QString& dir, const char* name) {
    const QString path = QDir(dir).filePath(QString::fromLatin1(name));
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s %dx%d\n", qPrintable(path), img.width(), img.height());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    QImage top = new_sheet();
    {
        QPainter g(&top);
        g.setRenderHint(QPainter::Antialiasing);
        draw_top(g, Box{QRectF(150, 230, 1170, 520)});
    }

    QImage views = new_sheet();
    {
        QPainter g(&views);
        g.setRenderHint(QPainter::Antialiasing);
        draw_side(g, Box{QRectF(400, 40, 670, 250)}, false);
        draw_end(g, Box{QRectF(55, 360, 260, 260)}, false);
        draw_top(g, Box{QRectF(420, 390, 630, 200)});
        draw_end(g, Box{QRectF(1155, 360, 260, 260)}, true);
        draw_side(g, Box{QRectF(400, 690, 670, 250)}, true);
    }

    QImage arrow(16, 10, QImage::Format_ARGB32);  // drawn at twice its 8 x 5 size for sharp edges
    arrow.fill(Qt::transparent);
    {
        QPainter g(&arrow);
        g.setRenderHint(QPainter::Antialiasing);
        g.setPen(Qt::NoPen);
        g.setBrush(QColor(0x94, 0xa3, 0xb8));
        const QPointF tri[] = {{0, 0}, {16, 0}, {8, 10}};
        g.drawPolygon(tri, 3);
    }
    arrow.setDevicePixelRatio(2.0);

    return save(top, out, "car_defect_bg.PNG") && save(views, out, "car_defect_bg1.PNG") &&
                   save(arrow, out, "combo_down_arrow@2x.png") &&
                   save(arrow.scaled(8, 5, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), out,
                        "combo_down_arrow.png")
               ? 0
               : 1;
}
