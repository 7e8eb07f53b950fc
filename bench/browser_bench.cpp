// Our Chrome driver against Playwright, side by side: the same operations on the same pages
// of the portal replica, rounds interleaved (ours, then Playwright, then the other way round).
// Prints the median of each operation and the ratio ours / Playwright.
//   browser_bench [--rounds N] [--headful] [--ours-only]
// --headful needs a display (run it under tests/support/with-display).

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>

#include "browser/browser.h"
#include "browser_bench_pages.h"
#include "playwright_peer.h"
#include "core/settings.h"
#include "support/portal_replica.h"

using namespace browser;

namespace {

const QString P = QStringLiteral("#ctl00_ContentPlaceHolder1_");
QString g_draw;

Json strokes(int n) {
    Json out = Json::array();
    for (int i = 0; i < n; ++i) {
        Json s = Json::object();
        s["color"] = "#3b82f6";
        s["width"] = 3;
        s["points"] = Json::array({Json{{"x", 0.01 * (i % 90)}, {"y", 0.1}}, Json{{"x", 0.02}, {"y", 0.5}},
                                   Json{{"x", 0.5}, {"y", 0.9}}});
        out.push_back(s);
    }
    return out;
}

void postback(Page* page, const QString& selector) {
    auto nav = page->expect_navigation(LoadState::DOMContentLoaded);
    page->click(selector);
    nav.wait();
}

QString wizard(Page* page, const QString& base) {
    page->goto_url(base + "/admin/WorkShop/TabletReception/IndexReception.aspx");
    page->wait_for_selector("input[id*='txtShomareShasi']");
    page->fill("input[id*='txtShomareShasi']", "NAAP41FE9KJ123456");
    postback(page, "input[id*='Button2']");
    page->wait_for_selector("input[id*='GrdChassis'][value='انتخاب']");
    postback(page, "input[id*='GrdChassis'][value='انتخاب']");
    page->wait_for_selector(P + "txtAvarande");
    page->fill(P + "txtAvarande", "علی رضایی");
    page->fill(P + "txtMobile", "912345678");
    page->fill(P + "txtHeram", "12");
    page->click(P + "txtKiloometr");
    page->press(P + "txtKiloometr", "Control+A");
    page->press(P + "txtKiloometr", "Backspace");
    page->type(P + "txtKiloometr", "12000");
    page->click(P + "ckAvalie");
    page->click(P + "ckTasadofi");
    page->select_option(P + "DDL_VaziatSookht", "2");
    page->select_option(P + "DDL_VaziatCharkhha", "3");
    postback(page, P + "Button1");
    page->wait_for_selector("#myCanvas");
    page->evaluate_function(g_draw, strokes(5));
    postback(page, "#btnErsal");
    page->wait_for_selector(P + "btnSabtAvalie");
    for (const char* l : {"ckKamarband", "ckABS", "ckGearbox"}) page->check(P + l, true);
    postback(page, P + "btnSabtAvalie");
    page->wait_for_selector("#btnAddEz");
    ClickOptions forced;
    forced.force = true;
    for (int n : {1, 2}) {
        page->click("#btnAddEz", forced);
        page->fill(QStringLiteral("#txtEz%1").arg(n), "صدای موتور");
        page->fill(QStringLiteral("#txtKarshenas%1").arg(n), "تایید شد");
    }
    postback(page, "#btnSendEzhar");
    page->wait_for_selector("#btnErsal");
    postback(page, "#btnErsal");
    page->wait_for_selector(P + "txtHour");
    page->fill("#datepicker0", "1403/05/01");
    page->fill(P + "txtHour", "14:30");
    page->fill(P + "txtMablagh", "2500000");
    page->fill(P + "txtTozihat", "توضیحات");
    for (auto [id, v] : std::vector<std::pair<const char*, const char*>>{{"DDL_KindOfRep", "41631"},
                                                                         {"DDL_TurnType", "54"},
                                                                         {"DDL_Sex", "40"},
                                                                         {"DDL_Education", "49"},
                                                                         {"DDL_Age", "43"}})
        page->select_option(P + id, v);
    postback(page, P + "btnFinish");
    page->wait_for_selector(".sweet-alert");
    return page->inner_text(".sweet-alert p").trimmed();
}

using Round = std::map<std::string, double>;

Round our_round(const QString& base, bool headless) {
    Round t;
    QElapsedTimer all;
    all.start();
    LaunchOptions o;
    o.executable = settings::chrome_path();
    o.headless = headless;
    o.args = {"--no-default-browser-check"};
    auto browser = Browser::launch(o);
    ContextOptions co;
    co.viewport = std::make_pair(1280, 720);  // Playwright's default viewport
    BrowserContext* context = browser->new_context(co);
    Page* page = context->new_page();
    page->evaluate("1");
    t["launch"] = all.nsecsElapsed() / 1e6;
    auto time = [&t](const char* name, auto fn) {
        QElapsedTimer e;
        e.start();
        fn();
        t[name] = e.nsecsElapsed() / 1e6;
    };
    time("goto", [&] { page->goto_url(base + "/bench/form"); });
    time("fill", [&] { page->fill("#name", "Ahmad Rezaei"); });
    time("type17", [&] { page->type("#km", "12345678901234567"); });
    time("check", [&] { page->check("#belt"); });
    time("check_forced", [&] { page->check("#abs", true); });
    time("select", [&] { page->select_option("#fuel", "2"); });
    time("evaluate", [&] { page->evaluate("1"); });
    const Json list = strokes(50);
    time("draw50", [&] { page->evaluate_function(g_draw, list); });
    time("postback", [&] { postback(page, "#send"); });
    // Both sides start the screenshot on a settled page: a quicker postback must not pass
    // its unfinished loading on to the next operation.
    page->wait_for_load_state(LoadState::Load);
    page->evaluate("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))");
    time("screenshot", [&] { page->screenshot(true); });
    page->evaluate("localStorage.setItem('bench', 'x')");
    QString code;
    time("wizard", [&] { code = wizard(page, base); });
    if (code.isEmpty()) throw DriverError("wizard gave no tracking code");
    QTemporaryDir dir;
    const QString state = dir.filePath("state.json");
    time("save_state", [&] { context->storage_state(state); });
    time("load_state", [&] {
        ContextOptions from;
        from.storage_state_path = state;
        from.viewport = co.viewport;
        browser->new_context(from)->new_page();
    });
    time("close", [&] { browser->close(); });
    return t;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int rounds = 7;
    bool headless = true, ours_only = false;
    for (int i = 1; i < argc; ++i) {
        const QString a = argv[i];
        if (a == "--rounds" && i + 1 < argc)
            rounds = std::max(1, atoi(argv[++i]));
        else if (a == "--headful")
            headless = false;
        else if (a == "--ours-only")
            ours_only = true;
    }
    QFile draw(QStringLiteral(BENCH_DIR "/browser_bench_draw.js"));
    if (!draw.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(draw.fileName()));
        return 1;
    }
    g_draw = QString::fromUtf8(draw.readAll());

    testing_support::PortalReplica replica;
    replica.set_login_required(false);
    replica.set_page("/bench/form", bench_pages::kFormPage);
    const QString base = replica.base_url();
    const QString chrome = find_chrome(settings::chrome_path());

    PlaywrightPeer playwright;
    const bool peer = !ours_only && playwright.start(BENCH_DIR, base, chrome, headless);
    auto pw_round = [&]() -> Round {
        Round r;
        const Json j = playwright.ask("round");
        for (auto it = j.begin(); it != j.end(); ++it) r[it.key()] = it.value().get<double>();
        return r;
    };

    std::map<std::string, std::vector<double>> ours, theirs;
    for (int r = 0; r < rounds; ++r) {
        auto run_ours = [&] {
            for (auto& [k, v] : our_round(base, headless)) ours[k].push_back(v);
        };
        auto run_theirs = [&] {
            if (!peer) return;
            for (auto& [k, v] : pw_round()) theirs[k].push_back(v);
        };
        try {
            interleaved(r, run_ours, run_theirs);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "round %d failed: %s\n", r + 1, e.what());
            return 1;
        }
        std::fprintf(stderr, "round %d/%d done\n", r + 1, rounds);
    }
    const char* order[] = {"launch",       "goto",   "fill",       "type17",     "check",
                           "check_forced", "select", "evaluate",   "draw50",     "postback",
                           "screenshot",   "wizard", "save_state", "load_state", "close"};
    std::printf("browser driver vs Playwright %s, %s Chromium, %d rounds, medians in ms\n",
                peer ? "(playwright-core)" : "(not measured)", headless ? "headless" : "headful", rounds);
    std::printf("%-14s %10s %12s %8s\n", "operation", "ours", "playwright", "ratio");
    for (const char* op : order) {
        const double a = median(ours[op]);
        const double b = median(theirs[op]);
        if (b > 0)
            std::printf("%-14s %10.2f %12.2f %8.2f\n", op, a, b, a / b);
        else
            std::printf("%-14s %10.2f %12s %8s\n", op, a, "-", "-");
    }
    return 0;
}
