// The portal page helpers in real Chromium against the portal replica: what they do to the
// page, what they log, and how they meet a page that is gone.

#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "log_tail.h"
#include "services/portal/page_helpers.h"
#include "services/portal/robot_stop.h"
#include "support/portal_replica.h"

using testing_support::PortalReplica;

namespace {

const char* kControls = R"HTML(<!DOCTYPE html><html><body>
<form method="post" action="/controls">
<select id="fuel" name="fuel"><option value="0">--</option><option value="2">50</option><option value="41631">x</option></select>
<input type="checkbox" id="belt" name="belt"><input type="checkbox" id="hidden_box" style="display:none">
<input type="radio" name="kind" id="r1" value="1" checked><input type="radio" name="kind" id="r2" value="2">
<input type="submit" id="send" name="send" value="send">
<input type="button" id="stay" value="stay" onclick="window.stayed = (window.stayed || 0) + 1">
</form>
<script>
window.changes = [];
for (const id of ['fuel', 'belt', 'hidden_box', 'r2'])
  document.getElementById(id).addEventListener('change', () => window.changes.push(id));
window.queries = 0;
const original = document.querySelector.bind(document);
document.querySelector = (s) => { window.queries++; return original(s); };
</script></body></html>)HTML";

// The portal's dialogs: a submit that asks first, and a button that reports an error in an alert.
const char* kDialogs = R"HTML(<!DOCTYPE html><html><body>
<form method="post" action="/dialogs"><input name="field" value="x">
<input type="submit" id="sure" name="sure" value="ثبت" onclick="return confirm('آیا از ثبت اطمینان دارید؟')">
<input type="button" id="warn" value="warn" onclick="alert('شماره شاسی معتبر نیست'); window.warned = 1">
</form></body></html>)HTML";

// Postbacks that take their time: a form whose answer is slow, a button whose handler keeps
// the page busy, and a list whose change does (each busy spell `busyMs` long).
const char* kSlowPostbacks = R"HTML(<!DOCTYPE html><html><body>
<form method="post" action="/slow-answer"><input name="field" value="x">
<input type="submit" id="send" name="send" value="send">
<input type="button" id="busy" value="busy" onclick="setTimeout(() => { const t = Date.now(); while (Date.now() - t < 2500); }, 0)">
<select id="busy_list" name="busy_list" onchange="setTimeout(() => { const t = Date.now(); while (Date.now() - t < 2000); }, 0)">
<option value="0">--</option><option value="7">7</option></select>
</form></body></html>)HTML";

const char* kAlert = R"HTML(<!DOCTYPE html><html><body>
<div class="sweet-alert"><h2>%1</h2><p>%2</p></div></body></html>)HTML";

}  // namespace

class TestPortalHelpers : public QObject {
    Q_OBJECT
    PortalReplica replica;
    QTemporaryDir work_;
    QString cwd_;
    std::unique_ptr<LogTail> log_;
    portal::PortalBrowser b_;
    browser::Page* page_ = nullptr;

    void open(const char* path) {
        page_->goto_url(replica.url(path));
        log_->mark();
    }

    // Closes the tab from outside after `ms`, as a person closing it would.
    void close_tab_in(browser::Page* tab, int ms) {
        browser::Connection& conn = b_.browser->connection();
        const std::string target = tab->target_id();
        QTimer::singleShot(ms, [&conn, target] {
            Json params = Json::object();
            params["targetId"] = target;
            conn.forget(conn.send("Target.closeTarget", params));
        });
    }

private slots:
    void initTestCase() {
        cwd_ = QDir::currentPath();
        QDir::setCurrent(work_.path());  // screenshots/ and the state file land here
        logging::configure(work_.filePath("robot_log.log"));
        log_ = std::make_unique<LogTail>(work_.filePath("robot_log.log"));
        replica.set_page("/controls", kControls);
        replica.set_page("/dialogs", kDialogs);
        replica.set_page("/alert-both", QString(kAlert).arg("۱۲۳۴۵", "ثبت شد").toStdString());
        replica.set_page("/alert-paragraph", QString(kAlert).arg("  ", " کد رهگیری 998877 ").toStdString());
        replica.set_page("/alert-none", "<html><body><p>nothing</p></body></html>");
        replica.set_page("/slow-postbacks", kSlowPostbacks);
        replica.set_page("/slow-answer", "<html><body><p id=\"answered\">answered</p></body></html>");
        replica.set_delay("/slow-answer", 6000);
        b_ = portal::start_browser();  // no state file in the fresh folder
        page_ = b_.page;
        page_->set_default_timeout(5000);
    }
    void cleanupTestCase() {
        b_.browser.reset();
        logging::shutdown();
        QDir::setCurrent(cwd_);
    }

    void dropdown_left_alone_data() {
        QTest::addColumn<QString>("value");  // JSON
        QTest::newRow("text 0") << "\"0\"";
        QTest::newRow("number 0") << "0";
        QTest::newRow("empty") << "\"\"";
        QTest::newRow("null") << "null";
    }
    void dropdown_left_alone() {
        QFETCH(QString, value);
        open("/controls");
        QVERIFY(!portal::select_dropdown(page_, "#fuel", Json::parse(value.toStdString())));
        QCOMPARE(page_->input_value("#fuel"), QStringLiteral("0"));
        QCOMPARE(page_->evaluate("window.changes.length + window.queries").get<int>(), 0);
        QVERIFY(log_->raw().isEmpty());
    }

    void dropdown_selects_by_value_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("selected");
        QTest::newRow("text") << "\"2\""
                              << "2";
        QTest::newRow("number") << "41631"
                                << "41631";
    }
    void dropdown_selects_by_value() {
        QFETCH(QString, value);
        QFETCH(QString, selected);
        open("/controls");
        QElapsedTimer t;
        t.start();
        QVERIFY(portal::select_dropdown(page_, "#fuel", Json::parse(value.toStdString())));
        QVERIFY(t.elapsed() >= 300);  // the pause after the portal's handlers
        QCOMPARE(page_->input_value("#fuel"), selected);
        QVERIFY(page_->evaluate("window.changes.filter(c => c === 'fuel').length >= 1").get<bool>());
        QVERIFY(log_->raw().isEmpty());
    }

    void dropdown_failures_log_data() {
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("line");
        QTest::newRow("no list") << "#nolist"
                                 << "2"
                                 << "WARNING - ⚠️ dropdown یافت نشد: #nolist";
        QTest::newRow("no option")
            << "#fuel"
            << "77"
            << "WARNING - ⚠️ خطا در انتخاب dropdown #fuel مقدار 77: ";
    }
    void dropdown_failures_log() {
        QFETCH(QString, selector);
        QFETCH(QString, value);
        QFETCH(QString, line);
        open("/controls");
        QVERIFY(!portal::select_dropdown(page_, selector, Json(value.toStdString())));
        const QStringList lines = log_->raw();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(line), qPrintable(lines[0]));
        QCOMPARE(page_->input_value("#fuel"), QStringLiteral("0"));
    }

    void force_click_without_a_match_skips_the_fallback() {
        open("/controls");
        QVERIFY(!portal::force_click(page_, "#missing"));
        QCOMPARE(log_->messages(),
                 QStringList{
                     QStringLiteral("⚠️ انتخابگر برای کلیک یافت نشد: #missing")});
        QCOMPARE(page_->evaluate("window.queries").get<int>(), 0);
    }

    void force_click_falls_back_to_the_element_click() {
        // A control that takes no pointer press (it has no box on the screen, as some portal
        // controls have): the pointer click fails and the element's own click method runs.
        open("/controls");
        page_->evaluate(
            "document.getElementById('stay').style.cssText = 'width:0;height:0;padding:0;border:0'; 1");
        QVERIFY(portal::force_click(page_, "#stay", 500));
        QCOMPARE(page_->evaluate("window.stayed").get<int>(), 1);
        QCOMPARE(page_->evaluate("window.queries").get<int>(), 1);
        QVERIFY(log_->raw().isEmpty());
        // When the script fails too, the error is logged.
        page_->evaluate("document.querySelector = () => { throw new Error('broken'); }; 1");
        QVERIFY(!portal::force_click(page_, "#stay", 500));
        QCOMPARE(log_->raw().size(), 1);
        QVERIFY2(log_->raw()[0].contains(QStringLiteral("ERROR - ❌ کلیک روی #stay ناموفق بود: ")),
                 qPrintable(log_->raw()[0]));
    }

    // A control that is not displayed takes no pointer press; its own click method runs, and
    // nothing at the window's corner is pressed in its place.
    void force_click_on_a_hidden_control_uses_its_click_method() {
        open("/controls");
        page_->evaluate(
            "const trap = document.createElement('button'); trap.id = 'trap';"
            "trap.style.cssText = 'position:fixed;left:0;top:0;width:80px;height:40px;z-index:9';"
            "trap.onclick = () => window.trapped = 1; document.body.appendChild(trap);"
            "const b = document.createElement('button'); b.id = 'hidden_btn'; b.type = 'button';"
            "b.style.display = 'none'; b.onclick = () => window.hidden_clicked = 1;"
            "document.body.appendChild(b); 1");
        QVERIFY(portal::force_click(page_, "#hidden_btn", 1000));
        QCOMPARE(page_->evaluate("window.hidden_clicked").get<int>(), 1);
        QVERIFY(page_->evaluate("window.trapped === undefined").get<bool>());
        QVERIFY(log_->raw().isEmpty());
    }

    void force_click_clicks() {
        open("/controls");
        QVERIFY(portal::force_click(page_, "#stay"));
        QCOMPARE(page_->evaluate("window.stayed").get<int>(), 1);
        QVERIFY(log_->raw().isEmpty());
    }

    void postback_click_without_navigation_returns_after_its_limit() {
        open("/controls");
        QElapsedTimer t;
        t.start();
        portal::safe_click_postback(page_, "#stay", 300);
        // The limit, then the recovery wait (1000 ms) and the closing pause (800 ms).
        QVERIFY2(t.elapsed() >= 2050 && t.elapsed() < 4500, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(page_->evaluate("window.stayed").get<int>(), 1);
    }

    void postback_click_follows_the_navigation() {
        open("/controls");
        replica.clear_posts();
        QElapsedTimer t;
        t.start();
        portal::safe_click_postback(page_, "#send", 5000);
        QVERIFY2(t.elapsed() >= 800 && t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(int(replica.posts().size()), 1);
        QCOMPARE(replica.posts()[0].value("send"), std::string("send"));
        // The new document is there and usable.
        QCOMPARE(page_->count("#fuel"), 1);
        QCOMPARE(page_->evaluate("window.stayed === undefined").get<bool>(), true);
    }

    // The robot's own submit click says yes to the portal's "are you sure?" and the form posts.
    void postback_click_accepts_its_own_confirm() {
        open("/dialogs");
        replica.clear_posts();
        portal::safe_click_postback(page_, "#sure", 5000);
        QCOMPARE(int(replica.posts().size()), 1);
        QCOMPARE(replica.posts()[0].value("sure"), std::string("ثبت"));
        QCOMPARE(log_->raw().size(), 1);
        QVERIFY2(log_->raw()[0].contains(QStringLiteral("WARNING - ⚠️ پیام سایت (confirm، پذیرفته شد): آیا "
                                                        "از ثبت اطمینان دارید؟")),
                 qPrintable(log_->raw()[0]));
    }

    // Any other click's confirm is answered no, and the form stays.
    void other_confirms_are_dismissed() {
        open("/dialogs");
        replica.clear_posts();
        page_->evaluate("window.marker = 1");
        QVERIFY(portal::force_click(page_, "#sure"));
        page_->wait_for_load_state(browser::LoadState::Load, 2000);
        QCOMPARE(page_->evaluate("window.marker").get<int>(), 1);
        QVERIFY(replica.posts().empty());
        QCOMPARE(log_->messages(), QStringList{QStringLiteral("⚠️ پیام سایت (confirm، رد شد): آیا از ثبت "
                                                              "اطمینان دارید؟")});
    }

    // An alert's text is logged and kept for the flow that fails after it.
    void alert_text_is_logged_and_kept() {
        browser::Page* tab = b_.context->new_page();
        QCOMPARE(portal::last_alert_text(tab), QString());
        tab->close();
        QCOMPARE(portal::last_alert_text(nullptr), QString());
        open("/dialogs");
        QVERIFY(portal::force_click(page_, "#warn"));
        QCOMPARE(page_->evaluate("window.warned").get<int>(), 1);
        QCOMPARE(portal::last_alert_text(page_), QStringLiteral("شماره شاسی معتبر نیست"));
        QCOMPARE(log_->raw().size(), 1);
        QVERIFY2(log_->raw()[0].contains(QStringLiteral("WARNING - ⚠️ پیام سایت (alert، پذیرفته شد): شماره "
                                                        "شاسی معتبر نیست")),
                 qPrintable(log_->raw()[0]));
    }

    void wait_after_postback_pauses() {
        open("/controls");
        QElapsedTimer t;
        t.start();
        portal::wait_after_postback(page_, 2000);
        QVERIFY(t.elapsed() >= 1000 && t.elapsed() < 3000);
    }

    void checkbox_data() {
        QTest::addColumn<QString>("selector");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("line");
        QTest::newRow("visible") << "#belt" << true << "";
        QTest::newRow("not clickable: ticked by script") << "#hidden_box" << true << "";
        QTest::newRow("missing") << "#none" << false
                                 << "WARNING - ⚠️ چک‌باکس در صفحه یافت نشد: #none";
    }
    void checkbox() {
        QFETCH(QString, selector);
        QFETCH(bool, found);
        QFETCH(QString, line);
        open("/controls");
        QCOMPARE(portal::check_checkbox(page_, selector), found);
        if (found) {
            QVERIFY(page_->is_checked(selector));
            QVERIFY(page_
                        ->evaluate_function("id => window.changes.includes(id)",
                                            Json(selector.mid(1).toStdString()))
                        .get<bool>());
            QVERIFY(log_->raw().isEmpty());
            // Ticking again leaves it ticked.
            QVERIFY(portal::check_checkbox(page_, selector));
            QVERIFY(page_->is_checked(selector));
        } else {
            QCOMPARE(log_->raw().size(), 1);
            QVERIFY(log_->raw()[0].contains(line));
        }
    }

    void radio() {
        open("/controls");
        QVERIFY(!portal::select_radio(page_, ""));
        QVERIFY(log_->raw().isEmpty());
        QVERIFY(portal::select_radio(page_, "#r2"));
        QVERIFY(page_->is_checked("#r2"));
        QVERIFY(!page_->is_checked("#r1"));
        QVERIFY(page_->evaluate("window.changes.includes('r2')").get<bool>());
        QVERIFY(!portal::select_radio(page_, "#r9"));
        QCOMPARE(log_->messages(),
                 QStringList{QStringLiteral("⚠️ رادیوباتن یافت نشد: #r9")});
    }

    void tracking_code_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("code");
        QTest::newRow("heading first") << "/alert-both"
                                       << "۱۲۳۴۵";
        QTest::newRow("paragraph when the heading is empty") << "/alert-paragraph"
                                                             << "کد رهگیری 998877";
        QTest::newRow("no alert") << "/alert-none"
                                  << "";
    }
    void tracking_code() {
        QFETCH(QString, path);
        QFETCH(QString, code);
        open(path.toUtf8().constData());
        QCOMPARE(portal::extract_tracking_code(page_), code);
        QVERIFY(log_->raw().isEmpty());
    }

    void screenshot_of_a_live_page() {
        open("/controls");
        const auto path = portal::safe_screenshot(page_, Json(42), "defects_drawn");
        QVERIFY(path.has_value());
        QVERIFY(path->startsWith("screenshots/reception_42_"));
        QVERIFY(path->endsWith("_defects_drawn.png"));
        QFile f(*path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.read(8) == QByteArray("\x89PNG\r\n\x1a\n"));
        QCOMPARE(log_->raw().size(), 1);
        QVERIFY(log_->raw()[0].contains(
            QStringLiteral("INFO - 📸 اسکرین‌شات ذخیره شد: %1").arg(*path)));
    }

    void same_second_same_path_later_replaces() {
        replica.set_page("/red", "<html><body style='background:#f00'>red</body></html>");
        replica.set_page("/green", "<html><body style='background:#0f0'>green</body></html>");
        for (int attempt = 0; attempt < 3; ++attempt) {
            page_->goto_url(replica.url("/red"));
            const auto first = portal::safe_screenshot(page_, Json(5), "x");
            QVERIFY(first.has_value());
            QFile f(*first);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray red = f.readAll();
            f.close();
            page_->goto_url(replica.url("/green"));
            const auto second = portal::safe_screenshot(page_, Json(5), "x");
            QVERIFY(second.has_value());
            if (*second != *first) continue;  // a second boundary fell in between: try again
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(f.readAll() != red);
            return;
        }
        QFAIL("no two screenshots within one second");
    }

    void alive_page() {
        open("/controls");
        QVERIFY(portal::is_page_alive(page_));
        portal::require_page_alive(page_);
        QElapsedTimer t;
        t.start();
        portal::safe_wait(page_, 150);
        QVERIFY(t.elapsed() >= 145);
    }

    // A pause asks whether the page is alive while it runs: a page too busy to answer still
    // pauses as long as asked, and a tab closed during the pause ends it at once.
    void pause_on_a_busy_page_and_on_a_closed_tab() {
        browser::Page* tab = b_.context->new_page();
        tab->goto_url(replica.url("/controls"));
        tab->evaluate(QStringLiteral(
            "setTimeout(() => { const t = Date.now(); while (Date.now() - t < 1500) {} }, 0), 1"));
        const long long before = portal::prescribed_pause_ms();
        QElapsedTimer t;
        t.start();
        portal::safe_wait(tab, 300);
        QVERIFY2(t.elapsed() >= 295, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(portal::prescribed_pause_ms() - before, 300LL);
        QVERIFY(portal::is_page_alive(tab));
        close_tab_in(tab, 300);
        t.restart();
        portal::safe_wait(tab, 20000);
        QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(!portal::is_page_alive(tab));
    }

    // The person closes the tab while a postback click waits for its navigation: the wait
    // ends with PageClosedError at once, not at the end of its limit.
    void tab_closed_during_a_postback_wait() {
        browser::Page* tab = b_.context->new_page();
        tab->set_default_timeout(5000);
        tab->goto_url(replica.url("/controls"));
        close_tab_in(tab, 300);
        log_->mark();
        QElapsedTimer t;
        t.start();
        QVERIFY_THROWS_EXCEPTION(portal::PageClosedError, portal::safe_click_postback(tab, "#stay", 10000));
        QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(tab->is_closed());
        QVERIFY(portal::is_page_alive(page_));
    }

    // A postback that takes longer than its limit is a wait that ran out, never a failure and
    // never a closed page: the click returns after its limit and the recovery waits, and the
    // page goes on. A page too busy to answer is the same.
    void slow_postbacks_are_no_closed_page_data() {
        QTest::addColumn<QString>("selector");
        QTest::addColumn<int>("limit_ms");
        QTest::addColumn<int>("at_most_ms");  // the limit, the recovery waits and slack
        QTest::newRow("answer slower than the limit") << "#send" << 1500 << 1500 + 5000 + 1000 + 800 + 2000;
        QTest::newRow("page busy past the limit") << "#busy" << 500 << 500 + 5000 + 1000 + 800 + 2000;
    }
    void slow_postbacks_are_no_closed_page() {
        QFETCH(QString, selector);
        QFETCH(int, limit_ms);
        QFETCH(int, at_most_ms);
        open("/slow-postbacks");
        // Every operation's own limit shorter than the busy spell, as a slow portal makes it.
        page_->set_default_timeout(1000);
        QElapsedTimer t;
        t.start();
        try {
            portal::safe_click_postback(page_, selector, limit_ms);
        } catch (const std::exception& e) {
            page_->set_default_timeout(5000);
            QFAIL(e.what());
        }
        const qint64 took = t.elapsed();
        page_->set_default_timeout(5000);
        QVERIFY2(took >= limit_ms && took < at_most_ms, qPrintable(QString::number(took)));
        QVERIFY(portal::is_page_alive(page_));
        if (selector == "#send") {
            page_->wait_for_selector("#answered", browser::ElementState::Visible, 10000);  // it did come
        }
    }

    // A list whose change keeps the page busy for longer than an operation's limit: the choice
    // is made and counted as made (no warning), once the page answers again.
    void a_busy_list_change_is_no_failure() {
        open("/slow-postbacks");
        page_->set_default_timeout(1000);
        bool selected = false;
        try {
            selected = portal::select_dropdown(page_, "#busy_list", Json("7"));
        } catch (const std::exception& e) {
            page_->set_default_timeout(5000);
            QFAIL(e.what());
        }
        page_->set_default_timeout(5000);
        QVERIFY(selected);
        QCOMPARE(page_->input_value("#busy_list"), QStringLiteral("7"));
        QVERIFY2(log_->raw().isEmpty(), qPrintable(log_->raw().join('\n')));
    }

    // The desk stops the run while a postback's answer is on its way: the wait ends as a closed
    // page within a second of the stop, not at the end of its limit.
    void a_stop_during_a_postback_wait_ends_it_at_once() {
        portal::RobotStop stop;
        portal::PortalBrowser own = portal::start_browser(work_.filePath("no_state.json"), &stop);
        own.page->set_default_timeout(5000);
        own.page->goto_url(replica.url("/slow-postbacks"));
        replica.clear_posts();
        std::atomic<qint64> stopped_at{0};
        QElapsedTimer clock;
        clock.start();
        // The stop comes from another thread once the slow answer has been asked for.
        std::thread desk([&] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (std::chrono::steady_clock::now() < deadline) {
                bool asked = false;
                for (const auto& p : replica.posts()) asked = asked || p.value("send") == "send";
                if (asked) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            stopped_at = clock.elapsed();
            stop.request_stop();
        });
        qint64 ended_at = -1;
        try {
            portal::safe_click_postback(own.page, "#send", 20000);
        } catch (const portal::PageClosedError&) {
            ended_at = clock.elapsed();
        }
        desk.join();
        own.close();
        QVERIFY2(ended_at >= 0, "the wait did not end as a closed page");
        QVERIFY2(ended_at - stopped_at < 1000,
                 qPrintable(QStringLiteral("%1 ms after the stop").arg(ended_at - stopped_at)));
    }

    // Last: the person closed the browser.
    void after_the_browser_closed() {
        open("/controls");
        b_.browser->close();
        log_->mark();
        QVERIFY(!portal::is_page_alive(page_));
        QVERIFY(!portal::safe_screenshot(page_, Json(7)).has_value());
        QCOMPARE(portal::extract_tracking_code(page_), QString());
        QVERIFY(!portal::select_dropdown(page_, "#fuel", Json("0")));
        QElapsedTimer t;
        t.start();
        portal::safe_wait(page_, 2000);
        QVERIFY(t.elapsed() < 500);
        QVERIFY_THROWS_EXCEPTION(portal::PageClosedError, portal::force_click(page_, "#send"));
        QVERIFY_THROWS_EXCEPTION(portal::PageClosedError, portal::safe_click_postback(page_, "#send", 300));
        QVERIFY_THROWS_EXCEPTION(portal::PageClosedError, portal::wait_after_postback(page_, 300));
        QVERIFY_THROWS_EXCEPTION(portal::PageClosedError, portal::check_checkbox(page_, "#belt"));
        QVERIFY_THROWS_EXCEPTION(portal::PageClosedError, portal::select_radio(page_, "#r2"));
        QVERIFY_THROWS_EXCEPTION(portal::PageClosedError, portal::select_dropdown(page_, "#fuel", Json("2")));
        QVERIFY2(log_->raw().isEmpty(), qPrintable(log_->raw().join('\n')));
        QVERIFY(!QDir("screenshots").exists() || QDir("screenshots").entryList({"reception_7_*"}).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPortalHelpers)
#include "test_portal_helpers.moc"
