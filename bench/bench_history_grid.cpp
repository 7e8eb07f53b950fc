// Reading the history page's parts grid of 300 rows on the portal replica: the analyzer's one
// evaluation, the cell-by-cell reading through our driver (a count and a text per cell, nine
// cells a row), and the same cell-by-cell reading with Playwright for orientation.
//   bench_history_grid [--rows N] [--rounds N] [--headful]
// Prints the median of each reading in ms and the ratio of the cell-by-cell reading to the
// one evaluation. --headful needs a display (tests/support/with-display).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <cstdio>

#include "browser/browser.h"
#include "core/settings.h"
#include "services/portal/history_analyzer.h"
#include "support/history_fixture.h"
#include "support/history_grid_cells.h"
#include "support/portal_replica.h"

namespace {

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <typename F>
double ms(F&& f) {
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e6;
}

// The fixture's grid repeated to the given number of rows.
std::vector<testing_support::PortalReplica::HistoryRow> grid(int rows) {
    const auto base = testing_support::history_grid();
    std::vector<testing_support::PortalReplica::HistoryRow> out;
    for (int i = 0; i < rows; ++i) out.push_back(base[i % base.size()]);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int rows = 300, rounds = 5;
    bool headless = true;
    for (int i = 1; i < argc; ++i) {
        const QString a = argv[i];
        if (a == "--rows" && i + 1 < argc)
            rows = std::max(2, atoi(argv[++i]));
        else if (a == "--rounds" && i + 1 < argc)
            rounds = std::max(1, atoi(argv[++i]));
        else if (a == "--headful")
            headless = false;
    }
    testing_support::PortalReplica replica;
    replica.set_login_required(false);
    replica.set_history(testing_support::kHistoryModel, testing_support::kHistoryWarranty, grid(rows));
    const QString history_url = replica.url(testing_support::PortalReplica::kHistoryPath);

    std::vector<double> fast, slow, pw;
    size_t records = 0;
    try {
        browser::LaunchOptions o;
        o.executable = settings::chrome_path();
        o.headless = headless;
        auto b = browser::Browser::launch(o);
        browser::Page* page = b->new_context()->new_page();
        page->goto_url(history_url, browser::LoadState::DOMContentLoaded);
        page->fill("#ctl00_ContentPlaceHolder1_txtChassis", testing_support::kHistoryVin);
        page->click("#ctl00_ContentPlaceHolder1_Button1");
        page->wait_for_selector("#ctl00_ContentPlaceHolder1_lblGaranty");
        page->click("#ctl00_ContentPlaceHolder1_btnPart");
        page->wait_for_selector(history::GRID_SELECTOR);
        std::vector<history::GridRow> a, c;
        for (int r = 0; r < rounds; ++r) {
            fast.push_back(ms([&] { a = history::read_parts_grid(page); }));
            slow.push_back(ms([&] { c = testing_support::read_grid_cell_by_cell(page); }));
            if (a != c || a.size() != size_t(rows)) throw std::runtime_error("the two readings differ");
            std::fprintf(stderr, "round %d/%d done\n", r + 1, rounds);
        }
        records = history::extract_part_records(a).size();
        b->close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "our driver failed: %s\n", e.what());
        return 1;
    }

    if (QFileInfo::exists(BENCH_DIR "/node_modules/playwright-core")) {
        QProcess node;
        node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        node.start("node", {BENCH_DIR "/bench_history_grid_playwright.js", history_url,
                            browser::find_chrome(settings::chrome_path()), headless ? "headless" : "headful",
                            QString::number(rounds), testing_support::kHistoryVin});
        if (node.waitForFinished(600000) && node.exitCode() == 0) {
            for (const QByteArray& line : node.readAllStandardOutput().split('\n'))
                if (!line.trimmed().isEmpty()) pw.push_back(line.toDouble());
        } else {
            std::fprintf(stderr, "the Playwright side failed\n");
        }
    } else {
        std::fprintf(stderr, "playwright-core is not installed in bench/ (npm install); measuring ours only\n");
    }

    std::printf("parts grid of %d rows (%zu part records), %s Chromium, %d rounds, medians in ms\n", rows,
                records, headless ? "headless" : "headful", rounds);
    std::printf("%-34s %10.2f\n", "one evaluation (ours)", median(fast));
    std::printf("%-34s %10.2f\n", "cell by cell (ours)", median(slow));
    if (!pw.empty())
        std::printf("%-34s %10.2f\n", "cell by cell (Playwright)", median(pw));
    else
        std::printf("%-34s %10s\n", "cell by cell (Playwright)", "-");
    std::printf("%-34s %10.1f\n", "cell by cell / one evaluation", median(slow) / std::max(1e-6, median(fast)));
    return 0;
}
