// The driver against real Chromium (under Xvfb) and the portal replica: navigation and its
// limits, waits on selectors, input as a user makes it, clicks, evaluation, screenshots.
// One browser serves every case; each case opens the page it needs.

#include <QImage>
#include <QtTest>
#include <functional>

#include "browser/browser.h"
#include "browser_test_util.h"
#include "iconifying_wm.h"
#include "support/portal_replica.h"

using namespace browser;
using testing_support::PortalReplica;

namespace {

const char* kFormPage = R"HTML(<!DOCTYPE html><html><body>
<input id="name"><input id="other"><textarea id="notes"></textarea>
<select id="fuel"><option value="0">--</option><option value="1">25</option><option value="2">50</option></select>
<input type="checkbox" id="agree"><button id="go" onclick="window.clicked=(window.clicked||0)+1;window.trusted=event.isTrusted">go</button>
<button id="off" disabled>off</button>
<script>
window.log = [];
for (const id of ['name', 'other', 'fuel', 'agree']) {
  const e = document.getElementById(id);
  for (const t of ['input', 'change', 'keydown', 'keyup', 'focus', 'blur'])
    e.addEventListener(t, (ev) => window.log.push(id + ':' + t + (ev.key ? ':' + ev.key : '')));
}
</script></body></html>)HTML";

const char* kCoveredPage = R"HTML(<!DOCTYPE html><html><body>
<button id="under" style="position:absolute;left:20px;top:20px;width:120px;height:40px"
        onclick="window.hitUnder=(window.hitUnder||0)+1">under</button>
<div id="cover" style="position:absolute;left:0;top:0;width:300px;height:200px;background:rgba(0,0,0,.2)"
     onclick="window.hitCover=(window.hitCover||0)+1"></div>
</body></html>)HTML";

const char* kHiddenPage = R"HTML(<!DOCTYPE html><html><body style="margin:0">
<button id="corner" style="position:absolute;left:0;top:0;width:60px;height:30px"
        onclick="window.hitCorner=(window.hitCorner||0)+1">corner</button>
<input type="checkbox" id="gone" style="display:none"><button id="nobox" style="width:0;height:0;padding:0;border:0"></button>
</body></html>)HTML";

const char* kTallPage = R"HTML(<!DOCTYPE html><html><body style="margin:0">
<div style="height:4000px;background:linear-gradient(#fff,#00f)">tall</div>
<button id="bottom" onclick="window.hitBottom=1">bottom</button></body></html>)HTML";

const char* kPostbackPage = R"HTML(<!DOCTYPE html><html><body>
<form method="post" action="/postback"><input name="field" value="x">
<input type="submit" id="send" name="send" value="send">
<input type="button" id="stay" value="stay" onclick="window.stayed=1"></form>
<div id="later"></div>
<script>setTimeout(() => { const d = document.createElement('p'); d.id = 'appeared'; d.textContent = 'here';
  document.body.appendChild(d); }, 150);
setTimeout(() => document.getElementById('later').remove(), 150);</script>
</body></html>)HTML";

// A form whose fields react as the portal's do: one with a length limit, one that posts back on
// "change", one that is read-only.
const char* kPastePage = R"HTML(<!DOCTYPE html><html><body>
<form method="post" action="/pasted"><input id="short" name="short" maxlength="5">
<input id="auto" name="auto" onchange="this.form.submit()"><input id="ro" name="ro" readonly value="keep">
<div id="box" contenteditable="true">old</div></form>
<script>
window.events = [];
for (const id of ['short', 'auto'])
  for (const t of ['beforeinput', 'input', 'change'])
    document.getElementById(id).addEventListener(t, (ev) => window.events.push(id + ':' + t + ':' + ev.isTrusted));
</script></body></html>)HTML";

// Links and buttons that navigate within the document, to another one, or both at once.
const char* kJumpPage = R"HTML(<!DOCTYPE html><html><body>
<form method="post" action="/posted"><input name="field" value="x">
<a id="anchor" href="#below">below</a>
<input type="submit" id="jump_send" name="send" value="jump and send" onclick="location.hash = 'top'">
<input type="submit" id="send" name="send" value="send"></form>
<div id="below" style="margin-top:1500px">below</div>
</body></html>)HTML";

// A page that defines the driver's own global and replaces the built-ins a helper would use.
const char* kHostilePage = R"HTML(<!DOCTYPE html><html><body>
<input id="name"><button id="go" onclick="window.clicked = 1">go</button>
<script>
window.__velmaranDriver = { count: () => 99, waitFor: () => true, isVisible: () => false };
document.querySelectorAll = () => [];
Element.prototype.querySelectorAll = () => [];
Array.prototype.includes = () => true;
window.getComputedStyle = () => ({ visibility: 'hidden' });
setTimeout(() => { const p = document.createElement('p'); p.id = 'late'; p.textContent = 'late';
  document.body.appendChild(p); }, 100);
</script></body></html>)HTML";

// A button that slides into place by timer steps (as the portal's panels do when they open),
// a text that appears later, and a form that posts. Taller than a window.
const char* kMovingPage = R"HTML(<!DOCTYPE html><html><body style="height:2000px">
<form method="post" action="/pasted"><input id="name" name="name">
<button type="button" id="moving" style="position:absolute;left:0;top:100px"
        onclick="window.hit = this.style.left">moving</button>
<input type="submit" id="send" value="send" style="position:absolute;left:0;top:200px"></form>
<script>
let step = 0;
const button = document.getElementById('moving');
const slide = setInterval(() => { step += 1; button.style.left = (step * 10) + 'px'; if (step === 15) clearInterval(slide); }, 20);
setTimeout(() => { const p = document.createElement('p'); p.id = 'late'; p.textContent = 'late';
  document.body.appendChild(p); }, 200);
</script></body></html>)HTML";

// A right-to-left page wider and taller than the window, as the portal's stages are on a small
// screen: its scroll range runs to the left. A drawn canvas near its left edge and a marker in
// its top right corner.
const char* kWideRtlPage = R"HTML(<!DOCTYPE html><html dir="rtl" lang="fa"><head><meta charset="utf-8">
<style>body{margin:0;background:#fff}</style></head><body>
<div style="width:2600px;height:1800px;position:relative">
<canvas id="drawn" width="200" height="100" style="position:absolute;left:100px;top:300px"></canvas>
<div style="position:absolute;right:0;top:0;width:50px;height:50px;background:#00f"></div>
<p style="position:absolute;right:80px;top:20px">پذیرش خودرو</p></div>
<script>const g = document.getElementById('drawn').getContext('2d');
g.fillStyle = '#f00'; g.fillRect(0, 0, 200, 100);</script></body></html>)HTML";

// A right-to-left stage that fits the window, as the defects stage does: the drawn canvas at
// the right, its button beside it.
const char* kFittingRtlPage = R"HTML(<!DOCTYPE html><html dir="rtl"><head><meta charset="utf-8"></head>
<body><canvas id="drawn" width="490" height="340" style="border:1px solid #000"></canvas>
<input type="submit" value="مرحله بعد"><script>const g = document.getElementById('drawn').getContext('2d');
g.fillStyle = '#f00'; g.fillRect(0, 0, 490, 340);</script></body></html>)HTML";

}  // namespace

class TestBrowserDriver : public QObject {
    Q_OBJECT
    PortalReplica replica;
    std::unique_ptr<Browser> browser_;
    BrowserContext* context_ = nullptr;
    Page* page_ = nullptr;

    Page* fresh(const char* path) {
        page_->goto_url(replica.url(path));
        return page_;
    }

    // The picture of /fitting-rtl: the window's size, the canvas where the page has it.
    void verify_fitting_rtl_shot(Page* p, const QByteArray& png) {
        const QImage shot = QImage::fromData(png, "PNG");
        QCOMPARE(shot.width(), p->evaluate("document.documentElement.clientWidth").get<int>());
        const Json box = p->evaluate(
            "(() => { const r = document.getElementById('drawn').getBoundingClientRect(); "
            "return [Math.round(r.left + scrollX), Math.round(r.top + scrollY), Math.round(r.width)]; })()");
        const int left = box[0].get<int>() + 1, top = box[1].get<int>() + 1, width = box[2].get<int>() - 2;
        for (const QPoint at : {QPoint(left + 1, top + 1), QPoint(left + width / 2, top + 170),
                                QPoint(left + width - 2, top + 338)})
            QVERIFY2(shot.pixelColor(at).name() == "#ff0000",
                     qPrintable(QStringLiteral("canvas at %1,%2: %3")
                                    .arg(at.x())
                                    .arg(at.y())
                                    .arg(shot.pixelColor(at).name())));
        QCOMPARE(shot.pixelColor(left - 4, top + 170).name(), QStringLiteral("#ffffff"));
    }

    // The picture of /wide-rtl: the whole page from its left edge, the canvas and the corner
    // marker at their places.
    void verify_wide_rtl_shot(const QByteArray& png) {
        const QImage shot = QImage::fromData(png, "PNG");
        QCOMPARE(shot.size(), QSize(2600, 1800));
        auto colour_at = [&](int x, int y) { return shot.pixelColor(x, y).name(); };
        for (const QPoint at : {QPoint(101, 301), QPoint(200, 350), QPoint(298, 398)})
            QVERIFY2(colour_at(at.x(), at.y()) == "#ff0000", qPrintable(QStringLiteral("canvas at %1,%2: %3")
                                                                            .arg(at.x())
                                                                            .arg(at.y())
                                                                            .arg(colour_at(at.x(), at.y()))));
        QCOMPARE(colour_at(98, 350), QStringLiteral("#ffffff"));
        QCOMPARE(colour_at(302, 350), QStringLiteral("#ffffff"));
        QCOMPARE(colour_at(2575, 25), QStringLiteral("#0000ff"));
        QCOMPARE(colour_at(2540, 25), QStringLiteral("#ffffff"));
    }

    static Json window_of(Browser& b, Page* p) {
        return b.connection().call("Browser.getWindowForTarget", Json{{"targetId", p->target_id()}}, "",
                                   5000);
    }
    static void set_window_state(Browser& b, Page* p, const char* state) {
        b.connection().call(
            "Browser.setWindowBounds",
            Json{{"windowId", window_of(b, p)["windowId"]}, {"bounds", Json{{"windowState", state}}}}, "",
            5000);
    }
    static QString window_state(Browser& b, Page* p) {
        return QString::fromStdString(window_of(b, p)["bounds"].value("windowState", ""));
    }

    // The steps of minimised_window_keeps_working, in the minimised window of `own`.
    // The step that is running, for the failure message.
    const char* minimised_step = "";

    void minimised_steps(BrowserContext* own, const browser_test::IconifyingWindowManager& wm) {
        Page* p = own->new_page();
        p->set_default_timeout(5000);
        auto set_state = [&](const char* state) { set_window_state(*browser_, p, state); };
        set_state("minimized");
        QTRY_COMPARE_WITH_TIMEOUT(window_state(*browser_, p), QStringLiteral("minimized"), 5000);
        QElapsedTimer t;
        t.start();
        p->goto_url(replica.url("/moving"));
        QVERIFY(p->evaluate("document.visibilityState === 'hidden'").get<bool>());
        // No frame comes while minimised.
        QVERIFY(p->evaluate("new Promise(r => { requestAnimationFrame(() => r(false)); setTimeout(() => "
                            "r(true), 300); })")
                    .get<bool>());
        // The button moves for a while: the click waits until it stands still and lands on it.
        p->click("#moving");
        QCOMPARE(QString::fromStdString(p->evaluate("window.hit").get<std::string>()),
                 QStringLiteral("150px"));
        p->wait_for_selector("#late", ElementState::Visible);
        p->fill("#name", "NAAP41");
        p->type("#name", "X");
        QCOMPARE(p->input_value("#name"), QStringLiteral("NAAP41X"));
        // The robot's screenshot, of the whole page.
        // A longer limit than the steps' (the robot's pictures have the page's default one):
        // encoding 2000 px on a loaded machine may take seconds, while a capture waiting for a
        // frame would never end. Its time is not counted in the steps' time below.
        minimised_step = "whole-page screenshot while minimised";
        QElapsedTimer shot_time;
        shot_time.start();
        const auto [w, h] = browser_test::png_size(p->screenshot(true, 20000));
        const qint64 shot_ms = shot_time.elapsed();
        minimised_step = "";
        QVERIFY2(w > 0 && h >= 2000, qPrintable(QStringLiteral("%1 x %2").arg(w).arg(h)));
        auto nav = p->expect_navigation(LoadState::DOMContentLoaded);
        p->click("#send");
        nav.wait();
        p->wait_for_load_state(LoadState::Load);
        QCOMPARE(p->count("#pasted"), 1);
        // Each step answered as it would in a shown window, far inside its 5 s limit.
        QVERIFY2(t.elapsed() - shot_ms < 4000, qPrintable(QString::number(t.elapsed() - shot_ms)));
        QVERIFY(p->evaluate("document.visibilityState === 'hidden'").get<bool>());
        QCOMPARE(wm.hidden(), 1);
        // A wide right-to-left page too, whole and in place (a larger picture: no step limit).
        p->goto_url(replica.url("/wide-rtl"));
        minimised_step = "wide right-to-left screenshot while minimised";
        verify_wide_rtl_shot(p->screenshot(true, 20000));
        minimised_step = "";
        if (QTest::currentTestFailed()) return;
        // A right-to-left stage that fits the window (the defects stage), whole and in place, and
        // the window's part of it; the page sees no change of its visibility meanwhile.
        p->goto_url(replica.url("/fitting-rtl"));
        p->evaluate(
            "window.visibilityChanges = 0; document.addEventListener('visibilitychange', () => "
            "window.visibilityChanges++); 1");
        minimised_step = "fitting right-to-left screenshot while minimised";
        verify_fitting_rtl_shot(p, p->screenshot(true, 20000));
        if (QTest::currentTestFailed()) return;
        minimised_step = "window screenshot while minimised";
        const auto [vw, vh] = browser_test::png_size(p->screenshot(false, 20000));
        minimised_step = "";
        QVERIFY2(vw > 0 && vh > 0 && vh <= p->evaluate("innerHeight").get<int>() + 1,
                 qPrintable(QStringLiteral("%1 x %2").arg(vw).arg(vh)));
        QCOMPARE(p->evaluate("window.visibilityChanges").get<int>(), 0);
        QVERIFY(p->evaluate("document.visibilityState === 'hidden'").get<bool>());
        QCOMPARE(wm.shown(), 0);
        QCOMPARE(window_state(*browser_, p), QStringLiteral("minimized"));
        // Shown again, the window paints as before.
        set_state("normal");
        QTRY_VERIFY_WITH_TIMEOUT(p->evaluate("document.visibilityState === 'visible'").get<bool>(), 5000);
        minimised_step = "screenshot after showing the window again";
        const auto [sw, sh] = browser_test::png_size(p->screenshot(false));
        minimised_step = "";
        QVERIFY(sw > 0 && sh > 0);
    }

private slots:
    void initTestCase() {
        replica.set_page("/form", kFormPage);
        replica.set_page("/covered", kCoveredPage);
        replica.set_page("/tall", kTallPage);
        replica.set_page("/hidden", kHiddenPage);
        replica.set_page("/postback", kPostbackPage);
        replica.set_page("/slow", "<html><body>slow</body></html>");
        replica.set_delay("/slow", 3000);
        replica.set_page("/paste", kPastePage);
        replica.set_page("/pasted", "<html><body><p id='pasted'>pasted</p></body></html>");
        replica.set_page("/jump", kJumpPage);
        replica.set_page("/posted", "<html><body><p id='posted'>posted</p></body></html>");
        replica.set_delay("/posted", 700);
        replica.set_page("/hostile", kHostilePage);
        replica.set_page("/moving", kMovingPage);
        replica.set_page("/wide-rtl", kWideRtlPage);
        replica.set_page("/fitting-rtl", kFittingRtlPage);
        replica.set_page("/broken",
                         "<html><head><title>Runtime Error</title></head><body>Server Error in '/' "
                         "Application.</body></html>");
        replica.set_status("/broken", 500);
        browser_ = Browser::launch(browser_test::launch_options());
        QVERIFY(browser_->is_connected());
        context_ = browser_->new_context();
        page_ = context_->new_page();
        page_->set_default_timeout(5000);
    }

    void cleanupTestCase() { browser_.reset(); }

    void navigation_waits_for_the_new_document_data() {
        QTest::addColumn<int>("until");
        QTest::newRow("load") << int(LoadState::Load);
        QTest::newRow("DOMContentLoaded") << int(LoadState::DOMContentLoaded);
    }
    void navigation_waits_for_the_new_document() {
        QFETCH(int, until);
        page_->goto_url(replica.url("/form"), LoadState(until));
        QCOMPARE(page_->count("#name"), 1);
        QCOMPARE(page_->url(), replica.url("/form"));
    }

    void navigation_honours_its_limit() {
        QElapsedTimer t;
        t.start();
        QVERIFY_THROWS_EXCEPTION(TimeoutError, page_->goto_url(replica.url("/slow"), LoadState::Load, 300));
        QVERIFY2(t.elapsed() < 1500, qPrintable(QString::number(t.elapsed())));
        // The page stays usable afterwards.
        fresh("/form");
        QCOMPARE(page_->count("#name"), 1);
    }

    void failed_navigation_is_a_driver_error() {
        QVERIFY_THROWS_EXCEPTION(DriverError,
                                 page_->goto_url("http://127.0.0.1:1/none", LoadState::Load, 5000));
    }

    void selector_waits_data() {
        QTest::addColumn<QString>("selector");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("visible after a while") << "#appeared" << int(ElementState::Visible) << true;
        QTest::newRow("attached") << "#send" << int(ElementState::Attached) << true;
        QTest::newRow("hidden once removed") << "#later" << int(ElementState::Hidden) << true;
        QTest::newRow("detached once removed") << "#later" << int(ElementState::Detached) << true;
        QTest::newRow("never visible") << "#never" << int(ElementState::Visible) << false;
        QTest::newRow("never hidden") << "#send" << int(ElementState::Hidden) << false;
    }
    void selector_waits() {
        QFETCH(QString, selector);
        QFETCH(int, state);
        QFETCH(bool, succeeds);
        fresh("/postback");
        QElapsedTimer t;
        t.start();
        if (succeeds) {
            page_->wait_for_selector(selector, ElementState(state), 3000);
            QVERIFY(t.elapsed() < 2500);
        } else {
            QVERIFY_THROWS_EXCEPTION(TimeoutError,
                                     page_->wait_for_selector(selector, ElementState(state), 250));
            QVERIFY2(t.elapsed() >= 240 && t.elapsed() < 1500, qPrintable(QString::number(t.elapsed())));
        }
    }

    void count_and_visibility() {
        fresh("/form");
        QCOMPARE(page_->count("input"), 3);
        QCOMPARE(page_->count("#none"), 0);
        QCOMPARE(page_->count("body >> input >> nth=1"), 1);
        QVERIFY(page_->is_visible("#name"));
        QVERIFY(!page_->is_visible("#none"));
    }

    // Fill arrives as a paste: trusted input events, the length limit honoured, and "change"
    // only when the field loses focus (so an auto-postback field posts once, after filling).
    void fill_arrives_as_a_paste() {
        fresh("/form");
        page_->fill("#name", "سلام 12");
        QCOMPARE(page_->input_value("#name"), QStringLiteral("سلام 12"));
        page_->fill("#name", "");
        QCOMPARE(page_->input_value("#name"), QString());
        page_->fill("#notes", "a\nb");
        QCOMPARE(page_->input_value("#notes"), QStringLiteral("a\nb"));
        fresh("/paste");
        replica.clear_posts();
        page_->fill("#short", "abcdefgh");
        QCOMPARE(page_->input_value("#short"), QStringLiteral("abcde"));
        page_->fill("#box", "تازه");
        QCOMPARE(page_->inner_text("#box"), QStringLiteral("تازه"));
        page_->fill("#auto", "12");
        page_->fill("#auto", "123");
        QCOMPARE(page_->input_value("#auto"), QStringLiteral("123"));
        QCOMPARE(
            QString::fromStdString(page_->evaluate("window.events.filter(e => e.startsWith('auto'))").dump()),
            QStringLiteral("[\"auto:beforeinput:true\",\"auto:input:true\",\"auto:beforeinput:true\","
                           "\"auto:input:true\"]"));
        QVERIFY(replica.posts().empty());
        // Leaving the field: the browser's own "change", and the one postback.
        auto nav = page_->expect_navigation(LoadState::DOMContentLoaded, 5000);
        page_->press("#auto", "Tab");
        nav.wait();
        QCOMPARE(int(replica.posts().size()), 1);
        QCOMPARE(replica.posts()[0].value("auto"), std::string("123"));
        QCOMPARE(replica.posts()[0].value("short"), std::string("abcde"));
    }

    void fill_waits_for_an_editable_field_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QString>("value");
        QTest::newRow("disabled") << "/form"
                                  << "#off"
                                  << "";
        QTest::newRow("read-only") << "/paste"
                                   << "#ro"
                                   << "keep";
    }
    void fill_waits_for_an_editable_field() {
        QFETCH(QString, path);
        QFETCH(QString, selector);
        QFETCH(QString, value);
        fresh(path.toUtf8().constData());
        QElapsedTimer t;
        t.start();
        QVERIFY_THROWS_EXCEPTION(TimeoutError, page_->fill(selector, "x", 300));
        QVERIFY2(t.elapsed() >= 290 && t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(page_->input_value(selector), value);
    }

    void typing_matches_a_user_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("delay");
        QTest::newRow("latin, no pause") << "Ab1-x.Z" << 0;
        QTest::newRow("latin, paced") << "NAAP41" << 15;
        QTest::newRow("persian") << "علی" << 0;
    }
    void typing_matches_a_user() {
        QFETCH(QString, text);
        QFETCH(int, delay);
        fresh("/form");
        QElapsedTimer t;
        t.start();
        page_->type("#name", text, delay);
        if (delay) QVERIFY(t.elapsed() >= delay * (text.size() - 1));
        if (page_->input_value("#name") != text)
            qWarning(
                "events: %s",
                page_->evaluate("JSON.stringify([document.activeElement.id, window.log])").dump().c_str());
        QCOMPARE(page_->input_value("#name"), text);
        const Json downs =
            page_->evaluate("window.log.filter(e => e.startsWith('name:keydown')).map(e => e.slice(13))");
        const Json ups = page_->evaluate("window.log.filter(e => e.startsWith('name:keyup')).length");
        const Json inputs = page_->evaluate("window.log.filter(e => e === 'name:input').length");
        QCOMPARE(int(downs.size()), int(text.size()));
        QStringList keys;
        for (const auto& k : downs) keys << QString::fromStdString(k.get<std::string>());
        QCOMPARE(keys.join(QString()), text);
        QCOMPARE(ups.get<int>(), int(text.size()));
        QCOMPARE(inputs.get<int>(), int(text.size()));
    }

    void key_presses() {
        fresh("/form");
        page_->type("#name", "12345");
        page_->press("#name", "Control+A");
        page_->press("#name", "Backspace");
        QCOMPARE(page_->input_value("#name"), QString());
        page_->type("#name", "ab");
        page_->press("#name", "Tab");
        QCOMPARE(page_->evaluate("document.activeElement.id").get<std::string>(), std::string("other"));
        QVERIFY(page_->evaluate("window.log.includes('name:change')").get<bool>());
        QVERIFY_THROWS_EXCEPTION(DriverError, page_->keyboard_press("NoSuchKey"));
    }

    void click_makes_real_mouse_events() {
        fresh("/form");
        page_->click("#go");
        QCOMPARE(page_->evaluate("window.clicked").get<int>(), 1);
        QVERIFY(page_->evaluate("window.trusted").get<bool>());
        fresh("/tall");
        page_->click("#bottom");  // below the window: scrolled into view first
        QCOMPARE(page_->evaluate("window.hitBottom").get<int>(), 1);
    }

    // Counting that scrolls: nothing moves for no match; the first match comes into view.
    void count_scrolling_first_brings_the_first_match_into_view() {
        fresh("/tall");
        const QString in_view = QStringLiteral(
            "(() => { const r = document.getElementById('bottom').getBoundingClientRect(); "
            "return r.top >= 0 && r.bottom <= innerHeight; })()");
        QCOMPARE(page_->count_scrolling_first("#no-such-element"), 0);
        QCOMPARE(page_->evaluate("scrollY").get<double>(), 0.0);
        QVERIFY(!page_->evaluate(in_view).get<bool>());
        QCOMPARE(page_->count_scrolling_first("button, div"), 2);
        QVERIFY(!page_->evaluate(in_view).get<bool>());  // the first match (the div) was in view
        QCOMPARE(page_->count_scrolling_first("#bottom"), 1);
        QVERIFY(page_->evaluate(in_view).get<bool>());
        QCOMPARE(page_->evaluate("window.hitBottom || 0").get<int>(), 0);  // scrolled, not clicked
    }

    void covered_element_takes_no_click_unless_forced() {
        fresh("/covered");
        QElapsedTimer t;
        t.start();
        try {
            ClickOptions o;
            o.timeout_ms = 300;
            page_->click("#under", o);
            QFAIL("a covered element was clicked");
        } catch (const TimeoutError& e) {
            QVERIFY2(QString(e.what()).contains("intercepts pointer events"), e.what());
        }
        QVERIFY(t.elapsed() < 1500);
        QVERIFY(
            page_->evaluate("window.hitUnder === undefined && window.hitCover === undefined").get<bool>());
        ClickOptions forced;
        forced.force = true;
        forced.timeout_ms = 1000;
        page_->click("#under", forced);
        // The press lands at the centre, where the cover lies.
        QCOMPARE(page_->evaluate("window.hitCover").get<int>(), 1);
    }

    // A forced press on an element that takes no room on the screen fails at once instead of
    // landing on whatever lies at the window's corner.
    void forced_press_needs_a_box_data() {
        QTest::addColumn<QString>("selector");
        QTest::newRow("not displayed") << "#gone";
        QTest::newRow("no size") << "#nobox";
    }
    void forced_press_needs_a_box() {
        QFETCH(QString, selector);
        fresh("/hidden");
        ClickOptions forced;
        forced.force = true;
        forced.timeout_ms = 3000;
        QElapsedTimer t;
        t.start();
        try {
            page_->click(selector, forced);
            QFAIL("pressed an element without a box");
        } catch (const TimeoutError&) {
            QFAIL("waited for a box instead of failing");
        } catch (const DriverError& e) {
            QVERIFY2(QString(e.what()).contains("no box"), e.what());
        }
        QVERIFY_THROWS_EXCEPTION(DriverError, page_->check(selector, true, 3000));
        QVERIFY(t.elapsed() < 2000);
        QVERIFY(page_->evaluate("window.hitCorner === undefined").get<bool>());
    }

    void disabled_button_waits_until_the_limit() {
        fresh("/form");
        ClickOptions o;
        o.timeout_ms = 200;
        QVERIFY_THROWS_EXCEPTION(TimeoutError, page_->click("#off", o));
    }

    void check_and_select() {
        fresh("/form");
        page_->check("#agree");
        QVERIFY(page_->is_checked("#agree"));
        page_->check("#agree", true);  // already ticked: stays ticked
        QVERIFY(page_->is_checked("#agree"));
        QCOMPARE(page_->select_option("#fuel", "2"), QStringList{"2"});
        QCOMPARE(page_->input_value("#fuel"), QStringLiteral("2"));
        QVERIFY(page_->evaluate("window.log.includes('fuel:change')").get<bool>());
        QVERIFY_THROWS_EXCEPTION(TimeoutError, page_->select_option("#fuel", "9", 200));
        QVERIFY_THROWS_EXCEPTION(DriverError, page_->select_option("#name", "1", 500));
    }

    void evaluate_data() {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("json");
        QTest::newRow("number") << "1 + 1"
                                << "2";
        QTest::newRow("undefined") << "undefined"
                                   << "null";
        QTest::newRow("object") << "({a: [1, 'b'], c: null})"
                                << "{\"a\":[1,\"b\"],\"c\":null}";
        QTest::newRow("promise") << "new Promise(r => setTimeout(() => r('late'), 20))"
                                 << "\"late\"";
        QTest::newRow("persian") << "'سلام'"
                                 << "\"سلام\"";
    }
    void evaluate() {
        QFETCH(QString, expression);
        QFETCH(QString, json);
        fresh("/form");
        QCOMPARE(QString::fromStdString(page_->evaluate(expression).dump()), json);
    }

    void evaluate_function_and_errors() {
        fresh("/form");
        Json arg = Json::object();
        arg["items"] = Json::array({1, 2, 3});
        arg["name"] = "x\u2028y";
        const Json r =
            page_->evaluate_function("a => ({sum: a.items.reduce((s, v) => s + v, 0), n: a.name})", arg);
        QCOMPARE(r["sum"].get<int>(), 6);
        QCOMPARE(r["n"].get<std::string>(), std::string("x\u2028y"));
        try {
            page_->evaluate("(() => { throw new Error('boom'); })()");
            QFAIL("no error");
        } catch (const TimeoutError&) {
            QFAIL("a script error is no timeout");
        } catch (const DriverError& e) {
            QVERIFY2(QString(e.what()).contains("boom"), e.what());
        }
    }

    void full_page_screenshot_is_a_tall_png() {
        fresh("/tall");
        const int window_height = page_->evaluate("innerHeight").get<int>();
        const QByteArray png = page_->screenshot(true);
        const auto [w, h] = browser_test::png_size(png);
        QVERIFY(w > 0);
        QVERIFY2(h > window_height && h >= 4000,
                 qPrintable(QStringLiteral("%1 vs %2").arg(h).arg(window_height)));
        const auto [vw, vh] = browser_test::png_size(page_->screenshot(false));
        QVERIFY(vw > 0 && vh <= window_height + 1);
        // A blank tab has a picture too (the error screenshot of a page that never loaded).
        Page* blank = context_->new_page();
        const auto [bw, bh] = browser_test::png_size(blank->screenshot(true));
        blank->close();
        QVERIFY2(bw > 0 && bh > 0, qPrintable(QStringLiteral("%1 x %2").arg(bw).arg(bh)));
        QTemporaryDir dir;
        page_->screenshot(dir.filePath("a/b.png"));
        QVERIFY(QFileInfo(dir.filePath("a/b.png")).size() > 1000);
    }

    // The whole page from its left edge, as Chrome lays it out, whatever part of it the window
    // shows: the canvas and the corner marker at their places in the page.
    void full_page_screenshot_of_a_wide_right_to_left_page_data() {
        QTest::addColumn<QString>("scroll");
        QTest::newRow("as opened (scrolled to its right edge)") << QString();
        QTest::newRow("scrolled sideways") << QStringLiteral("scrollTo(-700, 0)");
        QTest::newRow("scrolled to its left edge and down") << QStringLiteral("scrollTo(-100000, 500)");
        QTest::newRow("canvas brought into view") << QStringLiteral(
            "document.getElementById('drawn').scrollIntoView({block: 'center', inline: 'center'})");
    }
    void full_page_screenshot_of_a_wide_right_to_left_page() {
        QFETCH(QString, scroll);
        fresh("/wide-rtl");
        QVERIFY(page_->evaluate("innerWidth").get<int>() < 2600);
        if (!scroll.isEmpty()) page_->evaluate(scroll);
        verify_wide_rtl_shot(page_->screenshot(true));
        if (QTest::currentTestFailed()) return;
        // The page was left where the person had it.
        if (scroll.isEmpty()) QCOMPARE(page_->evaluate("scrollX").get<double>(), 0.0);
    }

    // A right-to-left page that fits the window, as the defects stage: all of it, in place.
    void full_page_screenshot_of_a_right_to_left_page_that_fits() {
        fresh("/fitting-rtl");
        verify_fitting_rtl_shot(page_, page_->screenshot(true));
    }

    void navigation_wait_armed_before_a_postback() {
        fresh("/postback");
        replica.clear_posts();
        auto wait = page_->expect_navigation(LoadState::DOMContentLoaded, 5000);
        page_->click("#send");
        wait.wait();
        QCOMPARE(int(replica.posts().size()), 1);
        QCOMPARE(replica.posts()[0].value("field"), std::string("x"));
        // A button that posts nothing back: the armed wait runs out at its limit.
        QElapsedTimer t;
        t.start();
        auto idle = page_->expect_navigation(LoadState::DOMContentLoaded, 300);
        page_->click("#stay");
        QVERIFY_THROWS_EXCEPTION(TimeoutError, idle.wait());
        QVERIFY2(t.elapsed() >= 290 && t.elapsed() < 1500, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(page_->evaluate("window.stayed").get<int>(), 1);
    }

    // What a navigation wait armed before a click waits for: the new document of a submit; a
    // jump to an anchor ends it at once; a jump followed by a submit waits for the submit.
    void navigation_wait_after_a_click_data() {
        QTest::addColumn<QString>("selector");
        QTest::addColumn<bool>("posts");
        QTest::newRow("submit") << "#send" << true;
        QTest::newRow("anchor link") << "#anchor" << false;
        QTest::newRow("anchor, then a submit") << "#jump_send" << true;
    }
    void navigation_wait_after_a_click() {
        QFETCH(QString, selector);
        QFETCH(bool, posts);
        fresh("/jump");
        replica.clear_posts();
        page_->evaluate("window.marker = 1");
        QElapsedTimer t;
        t.start();
        auto wait = page_->expect_navigation(LoadState::DOMContentLoaded, 5000);
        page_->click(selector);
        wait.wait();
        if (!posts) {
            QVERIFY2(t.elapsed() < 1500, qPrintable(QString::number(t.elapsed())));
            QCOMPARE(page_->evaluate("window.marker").get<int>(), 1);
            QVERIFY(page_->url().endsWith("#below"));
            return;
        }
        // The posted page (answered after 700 ms) is the one shown, not the old document.
        QVERIFY(page_->evaluate("window.marker === undefined").get<bool>());
        QCOMPARE(page_->count("#posted"), 1);
        QCOMPARE(int(replica.posts().size()), 1);
    }

    // A step back through the page's own history (pushState, then back) stays in the document:
    // a navigation wait for it ends with that step, not at its limit.
    void navigation_wait_for_a_same_document_step_back() {
        fresh("/jump");
        page_->evaluate("window.marker = 1; history.pushState({}, '', '#pushed')");
        QVERIFY(page_->url().endsWith("#pushed"));
        QElapsedTimer t;
        t.start();
        auto wait = page_->expect_navigation(LoadState::DOMContentLoaded, 5000);
        page_->evaluate("history.back()");
        wait.wait();
        QVERIFY2(t.elapsed() < 1500, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(page_->evaluate("window.marker").get<int>(), 1);
        QTRY_VERIFY(!page_->url().endsWith("#pushed"));
        // And the next real navigation is still waited for as one.
        auto next = page_->expect_navigation(LoadState::DOMContentLoaded, 5000);
        page_->click("#send");
        next.wait();
        QCOMPARE(page_->count("#posted"), 1);
    }

    // A load-state wait right after a click that posts the form waits for the new document.
    void load_state_waits_for_a_postback_on_its_way() {
        fresh("/jump");
        page_->evaluate("window.marker = 1");
        QElapsedTimer t;
        t.start();
        page_->click("#send");
        page_->wait_for_load_state(LoadState::DOMContentLoaded, 5000);
        QVERIFY2(t.elapsed() >= 600, qPrintable(QString::number(t.elapsed())));
        QVERIFY(page_->evaluate("window.marker === undefined").get<bool>());
        QCOMPARE(page_->count("#posted"), 1);
    }

    // An address opened while a postback is still on its way: the page asked for is shown, or
    // the call fails; it never answers with the postback's page.
    void goto_racing_a_postback() {
        int loaded = 0;
        for (int round = 0; round < 10; ++round) {
            replica.set_delay("/posted", 50 * (round % 5));
            fresh("/jump");
            page_->click("#send");
            try {
                page_->goto_url(replica.url("/form"), LoadState::Load, 5000);
            } catch (const TimeoutError& e) {
                QFAIL(e.what());
            } catch (const DriverError&) {
                continue;
            }
            ++loaded;
            QCOMPARE(page_->url(), replica.url("/form"));
            QCOMPARE(page_->count("#name"), 1);
        }
        replica.set_delay("/posted", 700);
        qInfo("%d of 10 rounds loaded the page asked for; the others failed", loaded);
    }

    void load_state_of_the_current_document() {
        // A new tab's first (blank) document counts as loaded.
        Page* blank = context_->new_page();
        QElapsedTimer first;
        first.start();
        blank->wait_for_load_state(LoadState::Load, 2000);
        QVERIFY(first.elapsed() < 1000);
        blank->close();
        // A new tab's first navigation goes out before its preparation is answered, and waits
        // for its own document, not for the blank one it replaces.
        Page* opened = context_->new_page();
        opened->goto_url(replica.url("/slow"), LoadState::Load, 10000);
        QCOMPARE(opened->evaluate("document.readyState").get<std::string>(), std::string("complete"));
        QCOMPARE(opened->inner_text("body", 1000), QStringLiteral("slow"));
        opened->close();
        // A tab created showing an address (still on its way when the tab is made) waits for
        // that document, and says so when Chrome could not open the address.
        Page* at = context_->new_page(replica.url("/slow"));
        at->wait_for_opening(LoadState::Load, 10000);
        QCOMPARE(at->evaluate("document.readyState").get<std::string>(), std::string("complete"));
        QVERIFY(at->url().endsWith("/slow"));
        at->close();
        Page* nowhere = context_->new_page(QStringLiteral("http://127.0.0.1:1/nothing-listens-here"));
        QVERIFY_THROWS_EXCEPTION(DriverError, nowhere->wait_for_opening(LoadState::Load, 10000));
        nowhere->close();
        fresh("/form");
        QElapsedTimer t;
        t.start();
        page_->wait_for_load_state(LoadState::DOMContentLoaded, 1000);
        page_->wait_for_load_state(LoadState::Load, 1000);
        QVERIFY(t.elapsed() < 500);
    }

    void default_limit_applies_data() {
        QTest::addColumn<int>("limit");
        QTest::newRow("200 ms") << 200;
        QTest::newRow("negative: no time, not without end") << -1;
    }
    void default_limit_applies() {
        QFETCH(int, limit);
        fresh("/form");
        page_->set_default_timeout(limit);
        QElapsedTimer t;
        t.start();
        QVERIFY_THROWS_EXCEPTION(TimeoutError, page_->wait_for_selector("#never"));
        page_->set_default_timeout(5000);
        QVERIFY(t.elapsed() < 1500);
    }

    // Reading a grid row by row, cell by cell, with chained selectors (the history page).
    void grid_rows_through_chained_selectors() {
        replica.set_login_required(false);
        replica.set_history("تارا", "1402/01/01",
                            {{"R-1", "12,000", "1402/05/01", "", "", "", "", "", ""},
                             {"", "", "", "L1", "S1", "فیلتر روغن", "100", "1", "ندارد"},
                             {"", "", "", "L2", "S2", "شمع", "200", "4", "دارد"}});
        page_->goto_url(replica.url(PortalReplica::kHistoryPath), LoadState::DOMContentLoaded);
        const QString grid = "#ctl00_ContentPlaceHolder1_grdParts";
        page_->fill("#ctl00_ContentPlaceHolder1_txtChassis", "NAAP41");
        auto nav = page_->expect_navigation(LoadState::DOMContentLoaded);
        page_->click("#ctl00_ContentPlaceHolder1_Button1");
        nav.wait();
        page_->wait_for_selector("#ctl00_ContentPlaceHolder1_lblGaranty");
        QCOMPARE(page_->inner_text("#ctl00_ContentPlaceHolder1_lblModel").trimmed(), QStringLiteral("تارا"));
        auto parts = page_->expect_navigation(LoadState::DOMContentLoaded);
        page_->click("#ctl00_ContentPlaceHolder1_btnPart");
        parts.wait();
        page_->wait_for_selector(grid);
        QCOMPARE(page_->count(grid + " tr"), 4);
        const QString row1 = grid + " tr >> nth=1 >> ";
        // The code label comes first in document order, before the mileage label whose id
        // contains the same text.
        QCOMPARE(page_->inner_text(row1 + "[id*='_lbl_PartNoReceptionCode']"), QStringLiteral("R-1"));
        QCOMPARE(page_->inner_text(row1 + "[id*='_lbl_PartNoReceptionCodeKiloo']"), QStringLiteral("12,000"));
        QCOMPARE(page_->count(grid + " tr >> nth=3 >> [id*='_lblPartFarsiName']"), 1);
        QCOMPARE(page_->inner_text(grid + " tr >> nth=3 >> [id*='_lblPartFarsiName']"),
                 QStringLiteral("شمع"));
        QCOMPARE(page_->count(grid + " tr >> nth=9 >> td"), 0);
        replica.set_login_required(true);
    }

    void dialogs_are_answered_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("answer");  // -1: no handler, 0: dismiss, 1: accept
        QTest::addColumn<QString>("prompt_text");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("result");  // JSON
        QTest::newRow("confirm, nobody answers")
            << "confirm('sure?')" << -1 << "" << int(DialogType::Confirm) << "false";
        QTest::newRow("confirm accepted")
            << "confirm('sure?')" << 1 << "" << int(DialogType::Confirm) << "true";
        QTest::newRow("confirm dismissed")
            << "confirm('sure?')" << 0 << "" << int(DialogType::Confirm) << "false";
        QTest::newRow("prompt answered")
            << "prompt('name?', 'suggested')" << 1 << "علی" << int(DialogType::Prompt) << "\"علی\"";
        QTest::newRow("prompt dismissed")
            << "prompt('name?', 'suggested')" << 0 << "x" << int(DialogType::Prompt) << "null";
        QTest::newRow("alert") << "(alert('کد نامعتبر'), 7)" << 0 << "" << int(DialogType::Alert) << "7";
    }
    void dialogs_are_answered() {
        QFETCH(QString, script);
        QFETCH(int, answer);
        QFETCH(QString, prompt_text);
        QFETCH(int, type);
        QFETCH(QString, result);
        fresh("/form");
        std::vector<Dialog> seen;
        if (answer >= 0)
            page_->set_dialog_handler([&](const Dialog& d) {
                seen.push_back(d);
                return DialogAnswer{answer == 1, prompt_text};
            });
        const Json r = page_->evaluate(script, 3000);
        page_->set_dialog_handler(nullptr);
        QCOMPARE(QString::fromStdString(r.dump()), result);
        const auto last = page_->last_dialog(DialogType(type));
        QVERIFY(last.has_value());
        const QString message = script.section('\'', 1, 1);
        QCOMPARE(last->message, message);
        if (answer < 0) return;
        QCOMPARE(int(seen.size()), 1);
        QCOMPARE(int(seen[0].type), type);
        QCOMPARE(seen[0].message, message);
        QCOMPARE(seen[0].default_prompt,
                 type == int(DialogType::Prompt) ? QStringLiteral("suggested") : QString());
        QCOMPARE(seen[0].url, replica.url("/form"));
    }

    // The driver's helper lives in a world of its own: a page that defines the same global or
    // replaces the built-ins neither breaks nor fools it.
    void helper_is_apart_from_the_page() {
        fresh("/hostile");
        QCOMPARE(page_->count("input, button"), 2);
        QVERIFY(page_->is_visible("#go"));
        page_->wait_for_selector("#late", ElementState::Visible, 2000);
        page_->fill("#name", "NAAP41");
        QCOMPARE(page_->input_value("#name"), QStringLiteral("NAAP41"));
        ClickOptions o;
        o.timeout_ms = 2000;
        page_->click("#go", o);
        QCOMPARE(page_->evaluate("window.clicked").get<int>(), 1);
        // The page's own world still sees what the page defined.
        QCOMPARE(page_->evaluate("window.__velmaranDriver.count()").get<int>(), 99);
        // A new document gets a new helper.
        fresh("/form");
        QCOMPARE(page_->count("input"), 3);
    }

    // A stage that never comes: the error says what the page was instead.
    void selector_timeout_names_the_page_shown() {
        page_->goto_url(replica.url("/broken"));
        try {
            page_->wait_for_selector("#next_stage", ElementState::Visible, 300);
            QFAIL("no timeout");
        } catch (const TimeoutError& e) {
            const QString text = QString::fromUtf8(e.what());
            QVERIFY2(text.contains("#next_stage") && text.contains(replica.url("/broken")) &&
                         text.contains("HTTP 500") && text.contains("Runtime Error"),
                     e.what());
        }
        const DocumentInfo info = page_->document_info();
        QCOMPARE(info.status, 500);
        QCOMPARE(info.title, QStringLiteral("Runtime Error"));
        fresh("/form");
        QCOMPARE(page_->document_info().status, 200);
    }

    // An evaluation whose document is replaced under it (a postback landing between two calls)
    // runs again in the new document instead of failing.
    void evaluation_runs_again_in_a_replaced_document_data() {
        QTest::addColumn<bool>("function");
        QTest::newRow("expression") << false;
        QTest::newRow("function") << true;
    }
    void evaluation_runs_again_in_a_replaced_document() {
        QFETCH(bool, function);
        fresh("/form");
        page_->evaluate("sessionStorage.clear(), 1");
        // The first run replaces its own document and never answers; the second answers.
        const QString body =
            "new Promise((resolve) => { const n = Number(sessionStorage.getItem('runs') || 0) + 1;"
            " sessionStorage.setItem('runs', n); if (n > 1) resolve(n); else location.reload(); })";
        const Json r =
            function ? page_->evaluate_function("() => " + body, Json(), 5000) : page_->evaluate(body, 5000);
        QCOMPARE(r.get<int>(), 2);
        QCOMPARE(page_->url(), replica.url("/form"));
    }

    // A person may minimise the robot's window to go on working: a minimised window paints no
    // frames, and nothing of the driver may wait for one. The window is minimised as the
    // desktop does it, through the protocol's window bounds (a window manager stand-in answers
    // the request under Xvfb).
    void minimised_window_keeps_working() {
        browser_test::IconifyingWindowManager wm;
        QVERIFY(wm.ok());
        BrowserContext* own = browser_->new_context();  // a window of its own
        const std::unique_ptr<BrowserContext, void (*)(BrowserContext*)> closing(
            own, [](BrowserContext* c) { c->close(); });
        try {
            minimised_steps(own, wm);
        } catch (const std::exception& e) {
            QFAIL(qPrintable(QStringLiteral("%1 (%2)").arg(e.what(), minimised_step)));
        }
    }

    // A person minimises the robot's window to go on working at the desk: nothing the robot
    // does brings it back (Chrome brings the window of every pointer press it is given to the
    // front), until a person is needed in it.
    void minimised_window_stays_in_the_taskbar_until_brought_to_front() {
        browser_test::IconifyingWindowManager wm;
        QVERIFY(wm.ok());
        // A Chrome started while the window manager runs asks it to bring windows forward.
        auto own = Browser::launch(browser_test::launch_options());
        Page* p = own->new_context()->new_page();
        p->set_default_timeout(5000);
        set_window_state(*own, p, "minimized");
        QTRY_COMPARE_WITH_TIMEOUT(window_state(*own, p), QStringLiteral("minimized"), 5000);
        const int activations = wm.activations();
        p->goto_url(replica.url("/form"));
        p->click("#go");
        QCOMPARE(p->evaluate("window.clicked").get<int>(), 1);
        p->click("#name");
        QCOMPARE(p->evaluate("document.activeElement.id").get<std::string>(), std::string("name"));
        p->keyboard_type("NAAP");
        QCOMPARE(p->input_value("#name"), QStringLiteral("NAAP"));
        p->check("#agree");
        QVERIFY(p->is_checked("#agree"));
        p->click("#other");  // the press moves the focus: the field left behind reports its change
        QVERIFY(p->evaluate("window.log.includes('name:change') && window.log.includes('name:blur')")
                    .get<bool>());
        p->goto_url(replica.url("/moving"));
        p->click("#moving");  // waits until the sliding button stands still
        QCOMPARE(QString::fromStdString(p->evaluate("window.hit").get<std::string>()),
                 QStringLiteral("150px"));
        auto nav = p->expect_navigation(LoadState::DOMContentLoaded);
        p->click("#send");
        nav.wait();
        QCOMPARE(p->count("#pasted"), 1);
        QCOMPARE(wm.activations(), activations);
        QCOMPARE(wm.shown(), 0);
        QCOMPARE(window_state(*own, p), QStringLiteral("minimized"));
        QVERIFY(p->evaluate("document.visibilityState === 'hidden'").get<bool>());

        p->bring_to_front();
        QTRY_VERIFY_WITH_TIMEOUT(p->evaluate("document.visibilityState === 'visible'").get<bool>(), 5000);
        QCOMPARE(wm.shown(), 1);
        QVERIFY(window_state(*own, p) != QStringLiteral("minimized"));
        // Shown, the robot's clicks are the mouse's again.
        p->goto_url(replica.url("/form"));
        p->click("#go");
        QVERIFY(p->evaluate("window.trusted").get<bool>());
        own->close();
    }

    void pause_waits() {
        fresh("/form");
        QElapsedTimer t;
        t.start();
        page_->wait_for_timeout(120);
        QVERIFY(t.elapsed() >= 115);
    }
};

QTEST_GUILESS_MAIN(TestBrowserDriver)
#include "test_browser_driver.moc"
