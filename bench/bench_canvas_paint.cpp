// Repaint cost of the car defect canvas at its largest size holding a heavy drawing:
// 1,000 strokes of 50 points each, rendered to an image in a loop. Prints the median and
// the spread in milliseconds per paint. Target: median under 8 ms.
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/bench_canvas_paint [paints]

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/json.h"
#include "ui/widgets/car_defect_canvas.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int paints = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;

    // Wavy scratches spread over the whole picture, in the four pen colours.
    const char* colors[] = {"#ef4444", "#f59e0b", "#3b82f6", "#111827"};
    const int widths[] = {2, 3, 4, 6};
    Json strokes = Json::array();
    for (int s = 0; s < 1000; ++s) {
        Json points = Json::array();
        const double x0 = (s % 40) / 40.0, y0 = (s / 40) / 25.0;
        for (int p = 0; p < 50; ++p) {
            const double x = std::round((x0 + p * 0.002) * 10000) / 10000;
            const double y = std::round((y0 + 0.01 * std::sin(p * 0.4 + s)) * 10000) / 10000;
            points.push_back(Json{{"x", x}, {"y", y}});
        }
        strokes.push_back(Json{{"color", colors[s % 4]}, {"width", widths[s % 4]}, {"points", points}});
    }

    CarDefectCanvas canvas;
    canvas.resize(CarDefectCanvas::MAX_WIDTH, CarDefectCanvas::MAX_HEIGHT);
    canvas.load_defects_data(strokes);
    QImage target(canvas.size(), QImage::Format_ARGB32_Premultiplied);

    auto median_ms = [&](auto&& before_each) {
        std::vector<double> ms;
        ms.reserve(paints);
        for (int i = 0; i < paints; ++i) {
            before_each();
            QElapsedTimer t;
            t.start();
            canvas.render(&target);
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
        std::sort(ms.begin(), ms.end());
        return std::make_pair(ms[ms.size() / 2], ms[ms.size() * 9 / 10]);
    };

    std::printf("canvas_paint size=%dx%d strokes=1000 points_per_stroke=50 background=%s paints=%d\n",
                canvas.width(), canvas.height(), canvas.has_background() ? "picture" : "placeholder", paints);

    // An ordinary repaint (exposure, a move over a finished drawing).
    canvas.render(&target);
    auto [repaint, repaint90] = median_ms([] {});
    std::printf("canvas_repaint_median_ms %.3f (p90 %.3f)\n", repaint, repaint90);

    // The first paint after a load, undo or resize, which redraws the picture and every stroke.
    auto [full, full90] = median_ms([&] { canvas.load_defects_data(strokes); });
    std::printf("canvas_full_redraw_median_ms %.3f (p90 %.3f)\n", full, full90);

    // The paint after undoing the last stroke of the full drawing.
    auto [undo, undo90] = median_ms([&] {
        canvas.load_defects_data(strokes);
        canvas.render(&target);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(30, 30), QPointF(30, 30), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(30, 30), QPointF(30, 30), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&canvas, &press);
        QCoreApplication::sendEvent(&canvas, &release);
        canvas.render(&target);
        canvas.undo_last();
    });
    std::printf("canvas_paint_after_undo_median_ms %.3f (p90 %.3f)\n", undo, undo90);

    // Repaints while the clerk drags a new stroke over the full drawing: each move adds a point.
    canvas.load_defects_data(strokes);
    canvas.render(&target);
    auto send = [&](QEvent::Type type, QPointF pos, Qt::MouseButton b, Qt::MouseButtons bs) {
        QMouseEvent ev(type, pos, pos, b, bs, Qt::NoModifier);
        QCoreApplication::sendEvent(&canvas, &ev);
    };
    send(QEvent::MouseButtonPress, QPointF(20, 20), Qt::LeftButton, Qt::LeftButton);
    int step = 0;
    auto [live, live90] = median_ms([&] {
        ++step;
        send(QEvent::MouseMove, QPointF(20 + step * 2 % 650, 20 + step % 400), Qt::NoButton, Qt::LeftButton);
    });
    send(QEvent::MouseButtonRelease, QPointF(20, 20), Qt::LeftButton, Qt::NoButton);
    std::printf("canvas_drawing_repaint_median_ms %.3f (p90 %.3f)\n", live, live90);
    return 0;
}
