// One reception on the portal served by the real WebForms runtime (tests/support/webforms),
// started logged in, with full postbacks and with partial rendering, AutoPostBack on: the
// robot's wall time, the pauses the flow prescribes (every safe wait) and its own time (the
// wall time less those pauses), beside Playwright doing the same steps on the same portal
// (bench/webforms_reception_playwright.js, waiting for each postback as a careful Playwright
// user does; it makes no pauses). Both sides' times include their browser's start and end.
//   bench_webforms_reception [--rounds N] [--ours-only]
// The robot's Chrome is visible: run it under tests/support/with-display.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "browser/launcher.h"
#include "core/settings.h"
#include "portal/robot_fixture.h"
#include "robot_bench.h"
#include "services/portal/reception_submission.h"
#include "support/webforms_portal.h"

namespace {

using robot_bench::median;

// Playwright's receptions: the wall time of each, or none when node or the peer fails.
std::vector<double> playwright_rounds(const QString& base, const QString& chrome, int rounds) {
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty()) return {};
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HEADFUL"), QStringLiteral("1"));  // visible, as the robot's
    p.setProcessEnvironment(env);
    p.start(node, {QStringLiteral(BENCH_DIR "/webforms_reception_playwright.js"), base, chrome,
                   QString::number(rounds)});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "playwright: %s\n", p.readAllStandardError().constData());
        return {};
    }
    std::vector<double> out;
    const QByteArray line = p.readAllStandardOutput().trimmed();
    const Json answer = Json::parse(line.toStdString());
    for (const auto& v : answer["ms"]) out.push_back(v.get<double>());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const robot_bench::BenchOptions options = robot_bench::bench_options(argc, argv);
    const int rounds = options.rounds;
    const bool ours_only = options.ours_only;
    testing_support::WebFormsPortal portal;
    QString why;
    if (!portal.start(&why)) {
        std::fprintf(stderr, "the WebForms portal did not start: %s\n", qPrintable(why));
        return 1;
    }
    RobotWorkDir work;
    work.enter();
    RobotBackend backend;
    backend.serve(Json(201), robot_bench::reception_record(201, "NAAP41FE9KJ123456"));
    backend.set_statements(
        Json::parse(R"([{"customer_statement": "صدای موتور", "expert_comment": "بررسی شود"}])"));
    qputenv("VELMARAN_PORTAL_URL", portal.base_url().toUtf8());
    portal.set("login_required", "0");
    portal.set("paragraph", "پذیرش با موفقیت ثبت گردید");
    const QString chrome = browser::find_chrome(settings::chrome_path());

    std::printf(
        "one reception on the WebForms portal (AutoPostBack on), started logged in, %d rounds, medians in "
        "ms\n",
        rounds);
    std::printf("%-22s %10s %10s %10s %12s\n", "", "wall", "pauses", "own time", "playwright");
    double own[2] = {0, 0};
    for (int partial = 0; partial < 2; ++partial) {
        portal.set("partial", partial ? "1" : "0");
        std::vector<double> wall, paused, over;
        for (int r = 0; r < rounds; ++r) {
            const long long p0 = portal::prescribed_pause_ms();
            QElapsedTimer t;
            t.start();
            const QString status = portal::submit_to_site(Json(201), nullptr, {}, work.state_file()).first;
            const double ms = t.nsecsElapsed() / 1e6;
            if (status != QStringLiteral("SUCCESS")) {
                std::fprintf(stderr, "the robot's reception gave %s\n", qPrintable(status));
                return 1;
            }
            wall.push_back(ms);
            paused.push_back(double(portal::prescribed_pause_ms() - p0));
            over.push_back(wall.back() - paused.back());
        }
        const std::vector<double> pw =
            ours_only ? std::vector<double>{} : playwright_rounds(portal.base_url(), chrome, rounds);
        own[partial] = median(over);
        std::printf("%-22s %10.0f %10.0f %10.0f %12s\n", partial ? "partial rendering" : "full postbacks",
                    median(wall), median(paused), median(over),
                    pw.empty() ? "-" : QByteArray::number(median(pw), 'f', 0).constData());
        std::fflush(stdout);
    }
    std::printf("own time, partial rendering against full postbacks: %.2fx\n",
                own[1] / std::max(1.0, own[0]));
    work.leave();
    return 0;
}
