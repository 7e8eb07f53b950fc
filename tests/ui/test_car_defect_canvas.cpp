// The car defect canvas and its defects group, driven with the mouse and the toolbar as the
// clerk uses them; pictures are checked on rendered pixels.

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>
#include <cmath>

#include "core/json.h"
#include "core/settings.h"
#include "ui/widgets/car_defect_canvas.h"

namespace {

// Fixtures are written with ' for " to keep them readable inside C++ literals.
Json parse(QString text) { return Json::parse(text.replace('\'', '"').toStdString()); }

// The JSON of a text value holding `json`: how the backend hands a stored drawing back.
QString as_stored_text(const char* json) {
    return QString::fromStdString(Json(QString::fromUtf8(json).replace('\'', '"').toStdString()).dump());
}

QImage render(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

void send_mouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button,
                Qt::MouseButtons buttons) {
    QMouseEvent ev(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &ev);
}

// A press, moves and a release through the event system, as the mouse delivers them.
void drag(QWidget* w, const QList<QPointF>& path) {
    send_mouse(w, QEvent::MouseButtonPress, path.first(), Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i < path.size(); ++i)
        send_mouse(w, QEvent::MouseMove, path[i], Qt::NoButton, Qt::LeftButton);
    send_mouse(w, QEvent::MouseButtonRelease, path.last(), Qt::LeftButton, Qt::NoButton);
}

bool same_rgb(QRgb a, QRgb b, int tolerance = 0) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

Json point(const Json& data, int stroke, int index) { return data.at(stroke).at("points").at(index); }

}  // namespace

class TestCarDefectCanvas : public QObject {
    Q_OBJECT
private slots:
    void starts_idle_with_red_pen_of_width_3_and_the_picture() {
        CarDefectCanvas canvas;
        QCOMPARE(canvas.pen_color(), QStringLiteral("#ef4444"));
        QCOMPARE(canvas.pen_width(), 3);
        QVERIFY(canvas.get_defects_data().is_array());
        QVERIFY(canvas.get_defects_data().empty());
        QVERIFY(!canvas.is_drawing());
        QCOMPARE(canvas.cursor().shape(), Qt::CrossCursor);
        QCOMPARE(canvas.minimumSize(), QSize(490, 327));
        QCOMPARE(canvas.maximumSize(), QSize(694, 464));
        // The development build finds the shipped picture under the repository root.
        QVERIFY(canvas.has_background());
        QCOMPARE(canvas.background_path(),
                 QDir(settings::resource_base_dir()).filePath("assets/img/car_defect_bg.PNG"));
    }

    void picture_lookup_order() {
        const QStringList c = CarDefectCanvas::background_candidates();
        const QString base = settings::resource_base_dir();
        QVERIFY(c.size() >= 4);
        QCOMPARE(c[0], QDir(base).filePath("assets/img/car_defect_bg.PNG"));
        QCOMPARE(c[1], QDir(base).filePath("assets/img/car_defect_bg1.PNG"));
        QCOMPARE(c[c.size() - 2], QDir(QDir::currentPath()).filePath("assets/img/car_defect_bg.PNG"));
        QCOMPARE(c[c.size() - 1], QDir(QDir::currentPath()).filePath("assets/img/car_defect_bg1.PNG"));
        // Only packaged builds look beside the executable.
        QCOMPARE(c.size(), settings::packaged() ? 6 : 4);
    }

    void shipped_pictures_are_large_light_images_of_about_3_to_2() {
        for (const char* name : {"assets/img/car_defect_bg.PNG", "assets/img/car_defect_bg1.PNG"}) {
            QImage img(QDir(settings::resource_base_dir()).filePath(name));
            QVERIFY2(!img.isNull(), name);
            QVERIFY(img.width() >= 1470 && img.height() >= 980);
            QVERIFY(std::abs(double(img.width()) / img.height() - 1.5) < 0.05);
            // Light paper at the corner, so every pen colour stands out on it.
            QVERIFY(qGray(img.pixel(5, 5)) > 200);
        }
    }

    void unusable_files_are_passed_over() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString missing = dir.filePath("missing.PNG");
        const QString folder = dir.filePath("folder.PNG");
        QVERIFY(QDir().mkpath(folder));
        const QString broken = dir.filePath("broken.PNG");
        {
            QFile f(broken);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a picture");
        }
        const QString good = dir.filePath("good.PNG");
        QImage img(30, 20, QImage::Format_RGB32);
        img.fill(Qt::white);
        QVERIFY(img.save(good, "PNG"));
        QCOMPARE(CarDefectCanvas::first_usable_image({missing, folder, broken, good}), good);
        QCOMPARE(CarDefectCanvas::first_usable_image({missing, folder, broken}), QString());
    }

    void picture_is_stretched_to_the_whole_widget() {
        CarDefectCanvas canvas;
        canvas.resize(600, 350);  // not 3:2: the picture is stretched, not letterboxed
        QImage shown = render(canvas);
        QImage expected = QImage(canvas.background_path())
                              .scaled(canvas.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_RGB32);
        int off = 0;
        for (int y = 0; y < shown.height(); y += 7)
            for (int x = 0; x < shown.width(); x += 7)
                if (!same_rgb(shown.pixel(x, y), expected.pixel(x, y), 40)) ++off;
        QCOMPARE(off, 0);
    }

    void placeholder_when_there_is_no_picture() {
        CarDefectCanvas canvas;
        canvas.set_background_image(QString());
        QVERIFY(!canvas.has_background());
        canvas.resize(490, 327);
        QImage img = render(canvas);
        QCOMPARE(QColor(img.pixel(3, 3)), QColor("#0f172a"));
        QCOMPARE(QColor(img.pixel(486, 323)), QColor("#0f172a"));
        // The notice is written across the middle in its slate colour.
        bool text_seen = false;
        for (int x = 100; x < 390 && !text_seen; ++x)
            for (int y = 150; y < 177; ++y)
                if (!same_rgb(img.pixel(x, y), QColor("#0f172a").rgb(), 20)) text_seen = true;
        QVERIFY(text_seen);
        // Drawing works on the placeholder as well.
        QTest::mouseClick(&canvas, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
        QCOMPARE(canvas.get_defects_data().size(), size_t(1));
        QCOMPARE(QColor(render(canvas).pixel(50, 50)), QColor("#ef4444"));
    }

    void click_makes_a_dot_of_the_right_radius_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("radius");
        QTest::newRow("2") << 2 << 3;
        QTest::newRow("3") << 3 << 3;
        QTest::newRow("4") << 4 << 4;
        QTest::newRow("6") << 6 << 6;
    }
    void click_makes_a_dot_of_the_right_radius() {
        QFETCH(int, width);
        QFETCH(int, radius);
        CarDefectCanvas canvas;
        canvas.resize(490, 327);
        canvas.set_pen_color("#3b82f6");
        canvas.set_pen_width(width);
        const QImage before = render(canvas);
        const QPoint c(40, 40);  // plain paper of the picture
        QTest::mouseClick(&canvas, Qt::LeftButton, Qt::NoModifier, c);

        const Json& data = canvas.get_defects_data();
        QCOMPARE(data.size(), size_t(1));
        QCOMPARE(data[0]["color"], Json("#3b82f6"));
        QCOMPARE(data[0]["width"], Json(width));
        QCOMPARE(data[0]["points"].size(), size_t(1));
        QCOMPARE(point(data, 0, 0)["x"].get<double>(), 0.0816);  // 40 / 490
        QCOMPARE(point(data, 0, 0)["y"].get<double>(), 0.1223);  // 40 / 327

        // The disc is filled to radius max(width, 3) and outlined with the pen (half its width
        // beyond): fully covered pixels just inside, the untouched picture just outside.
        const QImage after = render(canvas);
        const double outer = radius + width / 2.0;
        const QRgb blue = QColor("#3b82f6").rgb();
        QVERIFY(same_rgb(after.pixel(c), blue));
        for (QPoint dir : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
            const int in = int(std::floor(outer - 1.5));
            const int out = int(std::ceil(outer + 1.5));
            QVERIFY2(same_rgb(after.pixel(c + dir * in), blue), qPrintable(QString("inside at %1").arg(in)));
            QVERIFY2(same_rgb(after.pixel(c + dir * out), before.pixel(c + dir * out)),
                     qPrintable(QString("outside at %1").arg(out)));
        }
    }

    void drag_is_clamped_to_the_edges_but_the_press_is_not() {
        CarDefectCanvas canvas;
        canvas.resize(500, 400);
        drag(&canvas, {QPointF(250, 100), QPointF(-80, 120), QPointF(620, 480), QPointF(125, -3)});
        const Json& data = canvas.get_defects_data();
        QCOMPARE(data.size(), size_t(1));
        QCOMPARE(data[0]["points"].size(), size_t(4));
        QCOMPARE(point(data, 0, 0), parse("{'x': 0.5, 'y': 0.25}"));
        QCOMPARE(point(data, 0, 1), parse("{'x': 0.0, 'y': 0.3}"));
        QCOMPARE(point(data, 0, 2), parse("{'x': 1.0, 'y': 1.0}"));
        QCOMPARE(point(data, 0, 3), parse("{'x': 0.25, 'y': 0.0}"));
        QVERIFY(!canvas.is_drawing());

        // A press is taken where it is, even a hair outside.
        send_mouse(&canvas, QEvent::MouseButtonPress, QPointF(-10, 410), Qt::LeftButton, Qt::LeftButton);
        send_mouse(&canvas, QEvent::MouseButtonRelease, QPointF(-10, 410), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(point(canvas.get_defects_data(), 1, 0), parse("{'x': -0.02, 'y': 1.025}"));
    }

    void points_are_rounded_to_four_places_and_written_in_key_order() {
        CarDefectCanvas canvas;
        canvas.resize(600, 400);
        drag(&canvas, {QPointF(100, 100), QPointF(200.7, 133.3)});
        const Json& data = canvas.get_defects_data();
        QCOMPARE(QString::fromStdString(core::json_write(data)),
                 QString("[{'color': '#ef4444', 'width': 3, 'points': [{'x': 0.1667, 'y': 0.25}, "
                         "{'x': 0.3345, 'y': 0.3333}]}]")
                     .replace('\'', '"'));
    }

    void only_the_left_button_draws_and_release_ends_the_stroke() {
        CarDefectCanvas canvas;
        canvas.resize(490, 327);
        QTest::mouseClick(&canvas, Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
        QVERIFY(canvas.get_defects_data().empty());
        // Moves with no button held add nothing.
        send_mouse(&canvas, QEvent::MouseMove, QPointF(30, 30), Qt::NoButton, Qt::NoButton);
        QVERIFY(canvas.get_defects_data().empty());

        send_mouse(&canvas, QEvent::MouseButtonPress, QPointF(10, 10), Qt::LeftButton, Qt::LeftButton);
        QVERIFY(canvas.is_drawing());
        send_mouse(&canvas, QEvent::MouseMove, QPointF(20, 20), Qt::NoButton, Qt::LeftButton);
        send_mouse(&canvas, QEvent::MouseMove, QPointF(20, 20), Qt::NoButton, Qt::LeftButton);  // no thinning
        send_mouse(&canvas, QEvent::MouseButtonRelease, QPointF(20, 20), Qt::LeftButton, Qt::NoButton);
        QVERIFY(!canvas.is_drawing());
        send_mouse(&canvas, QEvent::MouseMove, QPointF(40, 40), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(canvas.get_defects_data().size(), size_t(1));
        QCOMPARE(canvas.get_defects_data()[0]["points"].size(), size_t(3));
    }

    void colour_and_width_apply_to_strokes_begun_afterwards() {
        CarDefectCanvas canvas;
        canvas.resize(490, 327);
        send_mouse(&canvas, QEvent::MouseButtonPress, QPointF(10, 10), Qt::LeftButton, Qt::LeftButton);
        canvas.set_pen_color("#f59e0b");
        canvas.set_pen_width(6);
        send_mouse(&canvas, QEvent::MouseMove, QPointF(20, 20), Qt::NoButton, Qt::LeftButton);
        send_mouse(&canvas, QEvent::MouseButtonRelease, QPointF(20, 20), Qt::LeftButton, Qt::NoButton);
        QTest::mouseClick(&canvas, Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
        const Json& data = canvas.get_defects_data();
        QCOMPARE(data[0]["color"], Json("#ef4444"));
        QCOMPARE(data[0]["width"], Json(3));
        QCOMPARE(data[1]["color"], Json("#f59e0b"));
        QCOMPARE(data[1]["width"], Json(6));
    }

    void undo_and_clear() {
        CarDefectCanvas canvas;
        canvas.resize(490, 327);
        canvas.undo_last();  // nothing to undo: nothing happens
        QVERIFY(canvas.get_defects_data().empty());

        const QImage blank = render(canvas);
        QTest::mouseClick(&canvas, Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
        QTest::mouseClick(&canvas, Qt::LeftButton, Qt::NoModifier, QPoint(80, 40));
        QTest::mouseClick(&canvas, Qt::LeftButton, Qt::NoModifier, QPoint(120, 40));
        canvas.undo_last();
        const Json& data = canvas.get_defects_data();
        QCOMPARE(data.size(), size_t(2));
        QCOMPARE(point(data, 0, 0)["x"].get<double>(), 0.0816);
        QCOMPARE(point(data, 1, 0)["x"].get<double>(), 0.1633);
        QImage img = render(canvas);
        QVERIFY(same_rgb(img.pixel(40, 40), QColor("#ef4444").rgb()));
        QVERIFY(same_rgb(img.pixel(120, 40), blank.pixel(120, 40)));

        canvas.clear_canvas();
        QVERIFY(canvas.get_defects_data().empty());
        QCOMPARE(render(canvas), blank);

        // Undo while the button is still down ends that stroke: later moves add nothing.
        send_mouse(&canvas, QEvent::MouseButtonPress, QPointF(10, 10), Qt::LeftButton, Qt::LeftButton);
        canvas.undo_last();
        QVERIFY(!canvas.is_drawing());
        send_mouse(&canvas, QEvent::MouseMove, QPointF(20, 20), Qt::NoButton, Qt::LeftButton);
        QVERIFY(canvas.get_defects_data().empty());
        // Clear while drawing ends the stroke too.
        send_mouse(&canvas, QEvent::MouseButtonPress, QPointF(10, 10), Qt::LeftButton, Qt::LeftButton);
        canvas.clear_canvas();
        send_mouse(&canvas, QEvent::MouseMove, QPointF(20, 20), Qt::NoButton, Qt::LeftButton);
        QVERIFY(canvas.get_defects_data().empty());
    }

    void undo_shows_exactly_the_earlier_drawing() {
        CarDefectCanvas canvas;
        canvas.resize(490, 327);
        QList<QImage> shown{render(canvas)};
        const QList<QList<QPointF>> strokes = {{QPointF(40, 40), QPointF(200, 60)},
                                               {QPointF(60, 200)},
                                               {QPointF(100, 100), QPointF(300, 250), QPointF(420, 90)}};
        for (const auto& s : strokes) {
            drag(&canvas, s);
            shown << render(canvas);
        }
        // One undo after painting, then another, then a new stroke and its undo.
        canvas.undo_last();
        QCOMPARE(render(canvas), shown[2]);
        canvas.undo_last();
        QCOMPARE(render(canvas), shown[1]);
        drag(&canvas, strokes[1]);
        QCOMPARE(render(canvas), shown[2]);
        canvas.undo_last();
        QCOMPARE(render(canvas), shown[1]);
        canvas.undo_last();
        QCOMPARE(render(canvas), shown[0]);
        canvas.undo_last();
        QCOMPARE(render(canvas), shown[0]);
    }

    // Strokes look as a round-capped, round-joined pen of their width paints them: the canvas
    // is compared with the same drawing made by QPainter over the same picture.
    void strokes_look_like_a_round_pen_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("2") << 2;
        QTest::newRow("3") << 3;
        QTest::newRow("4") << 4;
        QTest::newRow("6") << 6;
    }
    void strokes_look_like_a_round_pen() {
        QFETCH(int, width);
        CarDefectCanvas canvas;
        canvas.resize(490, 327);
        const QImage blank = render(canvas);
        // A wavy scratch of close points, a long diagonal with a sharp turn, and a dot.
        QList<QPointF> wave;
        for (int i = 0; i < 60; ++i) wave << QPointF(40 + i * 3, 80 + 15 * std::sin(i * 0.3));
        const QList<QList<QPointF>> paths = {
            wave, {QPointF(60, 300), QPointF(420, 120), QPointF(250, 310)}, {QPointF(400, 50)}};
        const char* colors[] = {"#ef4444", "#3b82f6", "#111827"};
        for (int i = 0; i < paths.size(); ++i) {
            canvas.set_pen_color(colors[i]);
            canvas.set_pen_width(width);
            drag(&canvas, paths[i]);
        }
        const QImage shown = render(canvas);

        QImage expected = blank;
        {
            QPainter p(&expected);
            p.setRenderHint(QPainter::Antialiasing);
            const Json& data = canvas.get_defects_data();
            for (size_t s = 0; s < data.size(); ++s) {
                const QColor color(QString::fromStdString(data[s]["color"].get<std::string>()));
                p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                QPolygonF pts;
                for (const Json& pt : data[s]["points"])
                    pts << QPointF(pt["x"].get<double>() * 490, pt["y"].get<double>() * 327);
                if (pts.size() == 1) {
                    p.setBrush(color);
                    const double r = std::max(width, 3);
                    p.drawEllipse(pts[0], r, r);
                } else {
                    p.setBrush(Qt::NoBrush);
                    p.drawPolyline(pts);
                }
            }
        }
        // The two may smooth an edge pixel a little differently, never more.
        int painted = 0, off = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                if (!same_rgb(expected.pixel(x, y), blank.pixel(x, y), 8)) ++painted;
                if (!same_rgb(shown.pixel(x, y), expected.pixel(x, y), 48)) ++off;
            }
        }
        QVERIFY(painted > 500);
        QVERIFY2(off * 100 < painted * 2,
                 qPrintable(QString("%1 of %2 pixels differ").arg(off).arg(painted)));
    }

    // A drawing large enough to be painted in bands looks exactly like the same drawing put
    // down stroke by stroke.
    void loaded_drawing_looks_like_the_one_drawn_by_hand() {
        CarDefectCanvas canvas;
        canvas.resize(490, 327);
        const char* colors[] = {"#ef4444", "#f59e0b", "#3b82f6", "#111827"};
        const int widths[] = {2, 3, 4, 6};
        for (int s = 0; s < 120; ++s) {
            canvas.set_pen_color(colors[s % 4]);
            canvas.set_pen_width(widths[s % 4]);
            QList<QPointF> path;
            for (int i = 0; i < 40; ++i)
                path << QPointF(10 + (s * 37 + i * 5) % 470, 10 + (s * 13 + 7 * std::sin(i * 0.5 + s)) * 1.0);
            drag(&canvas, path);
            if (s % 30 == 0) render(canvas);  // finished strokes go onto the picture as they come
        }
        const QImage by_hand = render(canvas);
        const Json drawing = canvas.get_defects_data();
        canvas.clear_canvas();
        canvas.load_defects_data(drawing);
        QCOMPARE(render(canvas), by_hand);
    }

    void strokes_stay_on_the_same_spot_after_a_resize() {
        CarDefectCanvas canvas;
        canvas.resize(490, 327);
        canvas.set_pen_color("#111827");
        canvas.set_pen_width(6);
        drag(&canvas, {QPointF(98, 65.4), QPointF(392, 65.4)});  // 0.2 .. 0.8 of the width, 0.2 down
        QTest::mouseClick(&canvas, Qt::LeftButton, Qt::NoModifier, QPoint(245, 245));  // 0.5, 0.7492
        const Json before = canvas.get_defects_data();

        canvas.resize(694, 464);
        QCOMPARE(canvas.get_defects_data(), before);
        const QImage img = render(canvas);
        const QRgb black = QColor("#111827").rgb();
        // The line runs at 0.2 of the height from 0.2 to 0.8 of the width of the larger widget.
        for (double u : {0.22, 0.35, 0.5, 0.65, 0.78})
            QVERIFY2(same_rgb(img.pixel(int(u * 694), int(0.2 * 464)), black),
                     qPrintable(QString::number(u)));
        QVERIFY(!same_rgb(img.pixel(int(0.5 * 694), int(0.2 * 464) + 12), black));
        QVERIFY(same_rgb(img.pixel(347, int(0.7492 * 464)), black));
        // At the old position of the dot there is only picture.
        QVERIFY(!same_rgb(img.pixel(245, 245), black));
    }

    void loading_in_the_reception_variant_data() {
        QTest::addColumn<QString>("stored");  // JSON of the stored value
        QTest::addColumn<int>("strokes");     // -1: the earlier drawing stays
        QTest::newRow("text []") << "'[]'" << 0;
        QTest::newRow("null") << "null" << 0;
        QTest::newRow("empty text") << "''" << 0;
        QTest::newRow("empty list") << "[]" << 0;
        QTest::newRow("empty object") << "{}" << 0;
        QTest::newRow("text not JSON") << "'[{oops'" << 0;
        QTest::newRow("text {}") << "'{}'" << -1;
        QTest::newRow("text number") << "'5'" << -1;
        QTest::newRow("object") << "{'a': 1}" << -1;
        QTest::newRow("number") << "7" << -1;
        QTest::newRow("list") << "[{'color': '#3b82f6', 'width': 4, 'points': [{'x': 0.5, 'y': 0.5}]}]" << 1;
        QTest::newRow("list as text")
            << as_stored_text("[{'color': '#3b82f6', 'width': 4, 'points': [{'x': 0.5, 'y': 0.5}]}, {}]")
            << 2;
    }
    void loading_in_the_reception_variant() {
        QFETCH(QString, stored);
        QFETCH(int, strokes);
        CarDefectCanvas canvas;
        canvas.resize(490, 327);
        QTest::mouseClick(&canvas, Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
        const Json earlier = canvas.get_defects_data();
        canvas.load_defects_data(parse(stored));
        if (strokes < 0) {
            QCOMPARE(canvas.get_defects_data(), earlier);
        } else {
            QCOMPARE(canvas.get_defects_data().size(), size_t(strokes));
        }
        render(canvas);  // whatever was loaded paints without trouble
    }

    void reception_variant_keeps_entries_unchanged() {
        CarDefectCanvas canvas;
        canvas.resize(490, 327);
        const Json stored = parse(
            "[{'color': '#3b82f6', 'width': 4, 'points': [{'x': 380, 'y': 200}], 'extra': 1},"
            "1, {'points': 'none'}, {'points': [{'x': 'a'}, {}]}, {'color': 'bad'}]");
        canvas.load_defects_data(stored);
        QCOMPARE(canvas.get_defects_data(), stored);
        render(canvas);  // entries of any shape are skipped or drawn, never a crash
        // A drawing loaded as text and then extended keeps the stored strokes first.
        QTest::mouseClick(&canvas, Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
        QCOMPARE(canvas.get_defects_data().size(), stored.size() + 1);
    }

    // A stored point may lie anywhere: a stroke that runs far beyond the picture is drawn up
    // to its edge, and one wholly outside leaves the picture as it was.
    void strokes_far_outside_are_cut_at_the_edge() {
        CarDefectCanvas canvas;
        canvas.resize(490, 327);
        const QImage blank = render(canvas);
        canvas.load_defects_data(
            parse("[{'color': '#111827', 'width': 4, 'points': "
                  "[{'x': 0.1, 'y': 0.5}, {'x': 1e12, 'y': 0.5}]},"
                  "{'color': '#111827', 'width': 4, 'points': "
                  "[{'x': -1e12, 'y': -5}, {'x': 1e12, 'y': -7}]}]"));
        const QImage img = render(canvas);
        const QRgb black = QColor("#111827").rgb();
        for (int x : {60, 245, 489})
            QVERIFY2(same_rgb(img.pixel(x, 163), black), qPrintable(QString::number(x)));
        QVERIFY(same_rgb(img.pixel(30, 163), blank.pixel(30, 163)));
        for (int x : {0, 245, 489}) QVERIFY(same_rgb(img.pixel(x, 0), blank.pixel(x, 0)));
    }

    void loaded_strokes_are_painted_with_their_defaults() {
        CarDefectCanvas canvas;
        canvas.resize(500, 400);
        // No colour and no width: red and 3, so a disc of radius 3 (plus half the pen).
        canvas.load_defects_data(parse(
            "[{'points': [{'x': 0.1, 'y': 0.1}]},"
            "{'color': '#3b82f6', 'width': 4, 'points': []},"
            "{'color': '#3b82f6', 'width': 6, 'points': [{'x': 0.5, 'y': 0.5}, {'x': 0.7, 'y': 0.5}]}]"));
        const QImage img = render(canvas);
        QVERIFY(same_rgb(img.pixel(50, 40), QColor("#ef4444").rgb()));
        QVERIFY(same_rgb(img.pixel(52, 40), QColor("#ef4444").rgb()));
        QVERIFY(!same_rgb(img.pixel(56, 40), QColor("#ef4444").rgb(), 60));
        for (int x : {255, 300, 345}) QVERIFY(same_rgb(img.pixel(x, 200), QColor("#3b82f6").rgb()));
    }

    void free_customer_variant_converts_older_pixel_drawings_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("pixels of the 760 x 400 area")
            << "[{'color': '#3b82f6', 'width': 4, 'points': [{'x': 380, 'y': 200}]}]"
            << "[{'color': '#3b82f6', 'width': 4, 'points': [{'x': 0.5, 'y': 0.5}]}]";
        QTest::newRow("fractions stay")
            << "[{'color': '#111827', 'width': 2, 'points': [{'x': 0.3, 'y': 0.7}]}]"
            << "[{'color': '#111827', 'width': 2, 'points': [{'x': 0.3, 'y': 0.7}]}]";
        QTest::newRow("one coordinate above 1 converts both")
            << "[{'points': [{'x': 0.5, 'y': 300}, {'x': 761, 'y': 0.2}]}]"
            << "[{'color': '#ef4444', 'width': 3, 'points': [{'x': 0.0007, 'y': 0.75}, {'x': 1.0013, 'y': "
               "0.0005}]}]";
        QTest::newRow("missing parts get defaults, other keys go")
            << "[{'extra': true, 'points': [{'y': 100}, {}]}, {'color': '', 'width': null}]"
            << "[{'color': '#ef4444', 'width': 3, 'points': [{'x': 0.0, 'y': 0.25}, {'x': 0, 'y': 0}]},"
               "{'color': '#ef4444', 'width': 3, 'points': []}]";
        QTest::newRow("as text") << as_stored_text(
                                        "[{'color': '#f59e0b', 'width': 6, 'points': [{'x': 76, 'y': 40}]}]")
                                 << "[{'color': '#f59e0b', 'width': 6, 'points': [{'x': 0.1, 'y': 0.1}]}]";
        QTest::newRow("not JSON") << "'nope'"
                                  << "[]";
    }
    void free_customer_variant_converts_older_pixel_drawings() {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        CarDefectCanvas canvas(nullptr, CarDefectCanvas::LoadVariant::FreeCustomer);
        QCOMPARE(canvas.load_variant(), CarDefectCanvas::LoadVariant::FreeCustomer);
        canvas.load_defects_data(parse(stored));
        const Json& got = canvas.get_defects_data();
        const Json want = parse(expected);
        QCOMPARE(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            QCOMPARE(got[i]["color"], want[i]["color"]);
            QCOMPARE(got[i]["width"], want[i]["width"]);
            QCOMPARE(got[i]["points"].size(), want[i]["points"].size());
            for (size_t j = 0; j < want[i]["points"].size(); ++j) {
                QCOMPARE(got[i]["points"][j]["x"].get<double>(), want[i]["points"][j]["x"].get<double>());
                QCOMPARE(got[i]["points"][j]["y"].get<double>(), want[i]["points"][j]["y"].get<double>());
            }
        }
    }

    void free_customer_variant_shows_380_200_at_the_middle() {
        CarDefectCanvas canvas(nullptr, CarDefectCanvas::LoadVariant::FreeCustomer);
        canvas.resize(600, 400);
        canvas.load_defects_data(
            parse("[{'color': '#3b82f6', 'width': 4, 'points': [{'x': 380, 'y': 200}]}]"));
        const QImage img = render(canvas);
        QVERIFY(same_rgb(img.pixel(300, 200), QColor("#3b82f6").rgb()));
        // An empty object is no drawing; the text "{}" is JSON but no list, so it changes nothing.
        canvas.load_defects_data(parse("{}"));
        QCOMPARE(canvas.get_defects_data().size(), size_t(0));
        canvas.load_defects_data(parse("[{'points': [{'x': 1, 'y': 1}]}]"));
        canvas.load_defects_data(Json("{}"));
        QCOMPARE(canvas.get_defects_data().size(), size_t(1));
    }

    // ---- the defects group -----------------------------------------------------------------

    void group_layout_and_toolbar() {
        QWidget host;
        auto* canvas = new CarDefectCanvas();
        DefectsGroup g = build_defects_group(canvas, &host);
        QVERIFY(g.group);
        QCOMPARE(g.group->title(), QStringLiteral("🚗 علامت‌گذاری عیوب بدنه خودرو (خط، ضربه و رنگ‌شدگی)"));
        QCOMPARE(canvas->parentWidget(), g.group);
        QCOMPARE(g.color_buttons.size(), 4);
        const QStringList colors = {"#ef4444", "#f59e0b", "#3b82f6", "#111827"};
        const QStringList tips = {"قرمز (خط/رنگ)", "نارنجی (قری)", "آبی (تعویض)", "مشکی"};
        for (int i = 0; i < 4; ++i) {
            QPushButton* b = g.color_buttons[i];
            QCOMPARE(b->text(), QString());
            QCOMPARE(b->size(), QSize(20, 20));
            QCOMPARE(b->toolTip(), tips[i]);
            // The white-ringed disc; the focus ring is drawn over the same rule.
            QCOMPARE(b->styleSheet(), disc_style(colors[i]));
            QVERIFY(b->styleSheet().startsWith(
                QStringLiteral("QPushButton { background-color: %1; border-radius: 10px; border: 1.5px solid #ffffff; }")
                    .arg(colors[i])));
            QCOMPARE(b->cursor().shape(), Qt::PointingHandCursor);
        }
        QCOMPARE(g.cmb_pen_width->count(), 3);
        QCOMPARE(g.cmb_pen_width->itemText(0), QStringLiteral("نازک (2px)"));
        QCOMPARE(g.cmb_pen_width->itemText(1), QStringLiteral("متوسط (4px)"));
        QCOMPARE(g.cmb_pen_width->itemText(2), QStringLiteral("ضخیم (6px)"));
        QCOMPARE(g.cmb_pen_width->currentIndex(), 1);
        // 100 px, or wider when the style leaves the longest entry too little room (never cut short).
        QVERIFY(g.cmb_pen_width->width() >= 100);
        QCOMPARE(g.btn_undo->text(), QStringLiteral("↩ بازگشت (Undo)"));
        QCOMPARE(g.btn_clear->text(), QStringLiteral("🗑️ پاک کردن کل بوم"));
        QCOMPARE(g.btn_undo->height(), 26);
        QCOMPARE(g.btn_clear->height(), 26);
        QCOMPARE(g.cmb_pen_width->minimumWidth(), std::max(100, g.cmb_pen_width->sizeHint().width()));
        QCOMPARE(g.cmb_pen_width->maximumWidth(), g.cmb_pen_width->minimumWidth());
        struct Tool {
            QPushButton* button;
            const char* background;
            const char* text;
        };
        for (const Tool& t :
             {Tool{g.btn_undo, "#334155", "#f8fafc"}, Tool{g.btn_clear, "#7f1d1d", "#fecaca"}}) {
            QCOMPARE(t.button->minimumHeight(), 26);
            QCOMPARE(t.button->maximumHeight(), 26);
            QCOMPARE(t.button->cursor().shape(), Qt::PointingHandCursor);
            const QString sheet = t.button->styleSheet();
            for (const QString& piece :
                 {QStringLiteral("background-color: %1;").arg(t.background),
                  QStringLiteral("color: %1;").arg(t.text), QStringLiteral("border-radius: 5px;"),
                  QStringLiteral("padding: 2px 10px;"), QStringLiteral("font-size: 11px;")})
                QVERIFY2(sheet.contains(piece), qPrintable(piece));
        }

        // The group: margins 10 all round, spacing 8; first the toolbar, then the canvas row.
        auto* v = qobject_cast<QVBoxLayout*>(g.group->layout());
        QVERIFY(v);
        QCOMPARE(v->contentsMargins(), QMargins(10, 10, 10, 10));
        QCOMPARE(v->spacing(), 8);
        QCOMPARE(v->count(), 2);
        auto* toolbar = qobject_cast<QHBoxLayout*>(v->itemAt(0)->layout());
        QVERIFY(toolbar);
        QCOMPARE(toolbar->spacing(), 6);
        // Label, four discs, a 10 px gap, label, width selector, stretch, undo, clear.
        QCOMPARE(toolbar->count(), 11);
        auto label_text = [toolbar](int i) {
            auto* l = qobject_cast<QLabel*>(toolbar->itemAt(i)->widget());
            return l ? l->text() : QString();
        };
        QCOMPARE(label_text(0), QStringLiteral("رنگ قلم:"));
        for (int i = 0; i < 4; ++i) QCOMPARE(toolbar->itemAt(1 + i)->widget(), g.color_buttons[i]);
        QSpacerItem* gap = toolbar->itemAt(5)->spacerItem();
        QVERIFY(gap);
        QCOMPARE(gap->sizeHint().width(), 10);
        QCOMPARE(gap->expandingDirections(), Qt::Orientations());
        QCOMPARE(label_text(6), QStringLiteral("ضخامت:"));
        QCOMPARE(toolbar->itemAt(7)->widget(), g.cmb_pen_width);
        QVERIFY(toolbar->itemAt(8)->spacerItem());
        QVERIFY(toolbar->itemAt(8)->expandingDirections() & Qt::Horizontal);
        QCOMPARE(toolbar->itemAt(9)->widget(), g.btn_undo);
        QCOMPARE(toolbar->itemAt(10)->widget(), g.btn_clear);
        auto* canvas_row = qobject_cast<QHBoxLayout*>(v->itemAt(1)->layout());
        QVERIFY(canvas_row);
        QCOMPARE(canvas_row->count(), 3);
        QVERIFY(canvas_row->itemAt(0)->spacerItem());
        QCOMPARE(canvas_row->itemAt(1)->widget(), static_cast<QWidget*>(canvas));
        QVERIFY(canvas_row->itemAt(2)->spacerItem());

        // The canvas sits between two stretches, so a wide host keeps it centred within its bounds.
        auto* lay = new QVBoxLayout(&host);
        lay->addWidget(g.group);
        host.resize(1400, 700);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QVERIFY(canvas->width() >= CarDefectCanvas::MIN_WIDTH &&
                canvas->width() <= CarDefectCanvas::MAX_WIDTH);
        QVERIFY(canvas->height() >= CarDefectCanvas::MIN_HEIGHT &&
                canvas->height() <= CarDefectCanvas::MAX_HEIGHT);
        const int left = canvas->geometry().left();
        const int right = g.group->width() - canvas->geometry().right() - 1;
        QVERIFY2(std::abs(left - right) <= 2, qPrintable(QString("%1 vs %2").arg(left).arg(right)));
    }

    void toolbar_drives_the_canvas() {
        QWidget host;
        auto* canvas = new CarDefectCanvas();
        DefectsGroup g = build_defects_group(canvas, &host);
        auto* lay = new QVBoxLayout(&host);
        lay->addWidget(g.group);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        // Before the selector is touched the width is 3, although it shows the middle entry.
        QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
        QCOMPARE(canvas->get_defects_data()[0]["width"], Json(3));

        // Pick the thin entry, then the middle one again.
        g.cmb_pen_width->setFocus();
        QTest::keyClick(g.cmb_pen_width, Qt::Key_Up);
        QCOMPARE(g.cmb_pen_width->currentIndex(), 0);
        QCOMPARE(canvas->pen_width(), 2);
        QTest::keyClick(g.cmb_pen_width, Qt::Key_Down);
        QCOMPARE(g.cmb_pen_width->currentIndex(), 1);
        QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(80, 40));
        QCOMPARE(canvas->get_defects_data()[1]["width"], Json(4));
        QTest::keyClick(g.cmb_pen_width, Qt::Key_Down);
        QCOMPARE(canvas->pen_width(), 6);

        const QStringList colors = {"#ef4444", "#f59e0b", "#3b82f6", "#111827"};
        for (int i = 3; i >= 0; --i) {
            QTest::mouseClick(g.color_buttons[i], Qt::LeftButton);
            QCOMPARE(canvas->pen_color(), colors[i]);
        }
        QTest::mouseClick(g.color_buttons[2], Qt::LeftButton);
        QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(120, 40));
        QCOMPARE(canvas->get_defects_data()[2]["color"], Json("#3b82f6"));
        QCOMPARE(canvas->get_defects_data()[2]["width"], Json(6));

        QTest::mouseClick(g.btn_undo, Qt::LeftButton);
        QCOMPARE(canvas->get_defects_data().size(), size_t(2));
        QTest::mouseClick(g.btn_clear, Qt::LeftButton);
        QVERIFY(canvas->get_defects_data().empty());
        QTest::mouseClick(g.btn_undo, Qt::LeftButton);
        QVERIFY(canvas->get_defects_data().empty());
    }
};

QTEST_MAIN(TestCarDefectCanvas)
#include "test_car_defect_canvas.moc"
