// The clerk's defect strokes drawn on the portal's canvas, checked by reading its pixels back.

#include <QtTest>

#include "browser/browser.h"
#include "core/settings.h"
#include "drawing_fixtures.h"
#include "log_tail.h"
#include "services/portal/page_helpers.h"
#include "support/portal_replica.h"

using testing_support::PortalReplica;

namespace {

const char* kCanvasPage = R"HTML(<!DOCTYPE html><html><body>
<canvas id="myCanvas" width="490" height="340"></canvas>
<script>window.changes = 0;
document.getElementById('myCanvas').addEventListener('change', () => window.changes++);
document.body.addEventListener('change', (e) => { if (e.target.id === 'myCanvas') window.bubbled = true; });
</script></body></html>)HTML";

}  // namespace

class TestDefectDrawing : public QObject {
    Q_OBJECT
    PortalReplica replica;
    QTemporaryDir work_;
    std::unique_ptr<LogTail> log_;
    std::unique_ptr<browser::Browser> browser_;
    browser::Page* page_ = nullptr;

    void open(const char* path = "/canvas") {
        page_->goto_url(replica.url(path));
        log_->mark();
    }
    // [r, g, b, a] of one canvas pixel.
    QList<int> pixel(int x, int y) {
        const Json v = page_->evaluate_function(
            "p => Array.from(document.getElementById('myCanvas').getContext('2d').getImageData(p[0], p[1], "
            "1, 1).data)",
            Json::array({x, y}));
        QList<int> out;
        for (const auto& c : v) out << c.get<int>();
        return out;
    }
    bool blank(int x, int y) { return pixel(x, y)[3] == 0; }

private slots:
    void initTestCase() {
        logging::configure(work_.filePath("robot_log.log"));
        log_ = std::make_unique<LogTail>(work_.filePath("robot_log.log"));
        replica.set_page("/canvas", kCanvasPage);
        replica.set_page("/nocanvas", "<html><body><p>no canvas</p></body></html>");
        browser::LaunchOptions o;
        o.executable = settings::chrome_path();
        o.args = portal::submission_switches();
        browser_ = browser::Browser::launch(o);
        page_ = browser_->new_context()->new_page();
        page_->set_default_timeout(5000);
    }
    void cleanupTestCase() {
        browser_.reset();
        logging::shutdown();
    }

    void blue_line_from_relative_points_data() {
        QTest::addColumn<bool>("as_text");
        QTest::newRow("list") << false;
        QTest::newRow("JSON text") << true;
    }
    void blue_line_from_relative_points() {
        QFETCH(bool, as_text);
        open();
        const Json defects = as_text ? Json(std::string(drawing_fixtures::kBlueStroke))
                                     : Json::parse(drawing_fixtures::kBlueStroke);
        portal::draw_defects_on_canvas(page_, defects);
        // From (245, 85) to (367.5, 85), 4 px wide, round caps.
        QCOMPARE(pixel(300, 85), (QList<int>{59, 130, 246, 255}));
        QCOMPARE(pixel(250, 84), (QList<int>{59, 130, 246, 255}));
        QCOMPARE(pixel(365, 86), (QList<int>{59, 130, 246, 255}));
        QVERIFY(blank(300, 89));
        QVERIFY(blank(300, 80));
        QVERIFY(blank(372, 85));
        QVERIFY(blank(240, 85));
        QCOMPARE(page_->evaluate("window.changes").get<int>(), 1);
        QVERIFY(page_->evaluate("window.bubbled === true").get<bool>());
        QCOMPARE(log_->messages(), (QStringList{QStringLiteral("🎨 Drawing 1 defect strokes on canvas..."),
                                                QStringLiteral("✅ Defects successfully drawn on canvas.")}));
    }

    void point_at_exactly_one_is_the_far_edge() {
        open();
        portal::draw_defects_on_canvas(page_, Json::parse(drawing_fixtures::kToRightEdge));
        // From (392, 170) to the right edge (490, 170): a fraction, not the pixel (1, 0.5).
        QCOMPARE(pixel(487, 170), (QList<int>{59, 130, 246, 255}));
        QCOMPARE(pixel(440, 170), (QList<int>{59, 130, 246, 255}));
        QVERIFY(blank(200, 85));
        QVERIFY(blank(385, 170));
    }

    void defaults_pixels_and_dots() {
        open();
        const Json defects = Json::parse(drawing_fixtures::kMixedEntries);
        portal::draw_defects_on_canvas(page_, defects);
        // Default stroke: "#ef4444", 3 px.
        QCOMPARE(pixel(100, 170), (QList<int>{239, 68, 68, 255}));
        QVERIFY(!blank(100, 171));
        QVERIFY(blank(100, 173));
        QCOMPARE(pixel(100, 306), (QList<int>{239, 68, 68, 255}));
        // x above 1.0: pixels, y of 0.5 included; the line runs down from the top.
        QCOMPARE(pixel(120, 50), (QList<int>{0, 255, 0, 255}));
        QVERIFY(blank(120, 150));
        // A dot of radius 5 at (49, 68), red.
        QCOMPARE(pixel(49, 68), (QList<int>{255, 0, 0, 255}));
        QCOMPARE(pixel(52, 68), (QList<int>{255, 0, 0, 255}));
        QVERIFY(blank(56, 68));
        QCOMPARE(pixel(400, 300), (QList<int>{255, 0, 0, 255}));
        // A single point leaves no mark.
        QVERIFY(blank(441, 34));
        QCOMPARE(log_->messages(), (QStringList{QStringLiteral("🎨 Drawing 8 defect strokes on canvas..."),
                                                QStringLiteral("✅ Defects successfully drawn on canvas.")}));
    }

    void null_point_stops_the_script_and_keeps_what_was_drawn() {
        open();
        portal::draw_defects_on_canvas(page_, Json::parse(drawing_fixtures::kNullPoint));
        QCOMPARE(pixel(300, 85), (QList<int>{59, 130, 246, 255}));
        QVERIFY(blank(100, 34));  // the stroke after the failure is not drawn
        QCOMPARE(page_->evaluate("window.changes").get<int>(), 0);
        const QStringList lines = log_->raw();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].endsWith(QStringLiteral("INFO - 🎨 Drawing 3 defect strokes on canvas...")));
        QVERIFY2(lines[1].contains(QStringLiteral("WARNING - ⚠️ Error executing canvas draw: ")),
                 qPrintable(lines[1]));
    }

    void nothing_to_draw_data() {
        QTest::addColumn<QString>("defects");  // JSON
        QTest::addColumn<QStringList>("lines");
        const QString none = QStringLiteral("INFO - ℹ️ No defect data registered for this car.");
        const QString empty = QStringLiteral("INFO - ℹ️ Defects list is empty.");
        QTest::newRow("null") << "null" << QStringList{none};
        QTest::newRow("empty text") << "\"\"" << QStringList{none};
        QTest::newRow("empty list") << "[]" << QStringList{none};
        QTest::newRow("text of an empty list") << "\"[]\"" << QStringList{empty};
        QTest::newRow("a record") << "{\"points\": [[0.1, 0.1], [0.2, 0.2]]}" << QStringList{empty};
        QTest::newRow("a number") << "5" << QStringList{empty};
        QTest::newRow("text of a record") << "\"{\\\"x\\\": 1}\"" << QStringList{empty};
        QTest::newRow("not JSON") << "\"[{oops\""
                                  << QStringList{"WARNING - ⚠️ Error parsing car_defects json: ", empty};
    }
    void nothing_to_draw() {
        QFETCH(QString, defects);
        QFETCH(QStringList, lines);
        open();
        portal::draw_defects_on_canvas(page_, Json::parse(defects.toStdString()));
        const QStringList got = log_->raw();
        QCOMPARE(got.size(), lines.size());
        for (int i = 0; i < lines.size(); ++i) QVERIFY2(got[i].contains(lines[i]), qPrintable(got[i]));
        QCOMPARE(page_->evaluate("window.changes").get<int>(), 0);
        QVERIFY(blank(49, 34));
    }

    void no_canvas_logs_the_warning() {
        open("/nocanvas");
        portal::draw_defects_on_canvas(page_, Json::parse(drawing_fixtures::kBlueStroke));
        QCOMPARE(log_->messages(),
                 (QStringList{QStringLiteral("🎨 Drawing 1 defect strokes on canvas..."),
                              QStringLiteral("⚠️ Canvas element #myCanvas not found.")}));
    }

    void closed_page_logs_and_returns() {
        browser::Page* other = browser_->new_context()->new_page();
        other->close();
        log_->mark();
        portal::draw_defects_on_canvas(other, Json::parse(drawing_fixtures::kBlueStroke));
        const QStringList lines = log_->raw();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[1].contains(QStringLiteral("WARNING - ⚠️ Error executing canvas draw: ")));
    }
};

QTEST_GUILESS_MAIN(TestDefectDrawing)
#include "test_defect_drawing.moc"
