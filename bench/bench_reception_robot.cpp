// The reception robot's own time on the portal replica, started logged in (no captcha):
//   single  one whole registration (backend reads, Chrome, the wizard, the result, the report
//           to the backend, closing) for a reception with 2 statements, 3 lights and 20
//           strokes, beside the same steps with the same pauses done by Playwright;
//   batch   N receptions as N single registrations and as one batch run.
// For each: the wall time, the pauses the flow prescribes (every safe wait), and the
// overhead, which is the wall time less those pauses. --steps adds where the robot's time of
// one registration goes: the median time from each line of the robot log to the next.
//   bench_reception_robot [--rounds N] [--cars N] [--single-only] [--batch-only] [--ours-only] [--steps]
// The robot's Chrome is visible: run it under tests/support/with-display.

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/settings.h"
#include "playwright_peer.h"
#include "portal/robot_fixture.h"
#include "robot_bench.h"
#include "services/portal/reception_batch.h"
#include "support/portal_replica.h"

namespace {

using robot_bench::median;
using robot_bench::strokes;

std::string vin_of(int id) { return "NAAP41FE9KJ" + std::to_string(100000 + id); }

Json record(int id) { return robot_bench::reception_record(id, vin_of(id)); }

struct Timed {
    double wall = 0, paused = 0;
    double overhead() const { return wall - paused; }
};

template <typename F>
Timed timed(F&& run) {
    const long long p0 = portal::prescribed_pause_ms();
    QElapsedTimer t;
    t.start();
    run();
    return {t.nsecsElapsed() / 1e6, double(portal::prescribed_pause_ms() - p0)};
}

// The robot log's lines of one registration as steps: each line's message (its first words)
// and the time from it to the next line (the last one: to `end_ms`).
struct Step {
    QString name;
    double ms = 0;
};

std::vector<Step> steps_of(const QStringList& lines, qint64 end_ms) {
    std::vector<Step> out;
    std::vector<qint64> at;
    for (const QString& line : lines) {
        const QDateTime t = QDateTime::fromString(line.left(23), QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz"));
        const int second = line.indexOf(QStringLiteral(" - "), line.indexOf(QStringLiteral(" - ")) + 3);
        out.push_back({line.mid(second + 3).left(34), 0});
        at.push_back(t.toMSecsSinceEpoch());
    }
    for (size_t i = 0; i < out.size(); ++i)
        out[i].ms = double((i + 1 < at.size() ? at[i + 1] : end_ms) - at[i]);
    return out;
}

void require_success(const QString& status) {
    if (status != QStringLiteral("SUCCESS"))
        throw std::runtime_error("registration gave " + status.toStdString());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int rounds = 5, cars = 10;
    bool single = true, batch = true, ours_only = false, steps = false;
    for (int i = 1; i < argc; ++i) {
        const QString a = argv[i];
        if (a == "--rounds" && i + 1 < argc)
            rounds = std::max(1, atoi(argv[++i]));
        else if (a == "--cars" && i + 1 < argc)
            cars = std::max(1, atoi(argv[++i]));
        else if (a == "--single-only")
            batch = false;
        else if (a == "--batch-only")
            single = false;
        else if (a == "--ours-only")
            ours_only = true;
        else if (a == "--steps")
            steps = true;
    }

    RobotWorkDir work;
    work.enter();
    RobotBackend backend;
    backend.set_statements(Json::parse(robot_bench::STATEMENTS));
    std::vector<Json> ids;
    std::vector<std::string> vins;
    for (int id = 201; id < 201 + std::max(cars, 1); ++id) {
        backend.serve(id, record(id));
        ids.push_back(id);
        vins.push_back(vin_of(id));
    }
    testing_support::PortalReplica replica;
    replica.set_login_required(false);
    replica.set_known_chassis(vins);
    replica.set_result_alert("۱۲۳۴۵۶۷", "پذیرش با موفقیت ثبت گردید");
    qputenv("VELMARAN_PORTAL_URL", replica.base_url().toUtf8());
    const QString state = work.state_file();

    try {
        if (single) {
            PlaywrightPeer playwright;
            const bool peer =
                !ours_only && playwright.start(QStringLiteral(BENCH_DIR), replica.base_url(),
                                               browser::find_chrome(settings::chrome_path()), false);
            std::vector<double> wall, paused, over, pw_wall, pw_paused, pw_over;
            std::vector<std::vector<Step>> rounds_steps;
            for (int r = 0; r < rounds; ++r) {
                auto run_ours = [&] {
                    QString status;
                    work.log->mark();
                    const Timed t =
                        timed([&] { status = portal::submit_to_site(ids[0], nullptr, {}, state).first; });
                    if (steps)
                        rounds_steps.push_back(
                            steps_of(work.log->raw(), QDateTime::currentMSecsSinceEpoch()));
                    require_success(status);
                    wall.push_back(t.wall);
                    paused.push_back(t.paused);
                    over.push_back(t.overhead());
                };
                auto run_theirs = [&] {
                    if (!peer) return;
                    const Json j = playwright.ask(robot_bench::playwright_job(vin_of(201)));
                    pw_wall.push_back(j["wall"].get<double>());
                    pw_paused.push_back(j["paused"].get<double>());
                    pw_over.push_back(pw_wall.back() - pw_paused.back());
                };
                interleaved(r, run_ours, run_theirs);
                std::fprintf(stderr, "single round %d/%d done\n", r + 1, rounds);
            }
            std::printf(
                "one registration (2 statements, 3 lights, 20 strokes), started logged in, %d rounds, "
                "medians in ms\n",
                rounds);
            std::printf("%-12s %10s %10s %10s\n", "", "wall", "pauses", "overhead");
            std::printf("%-12s %10.0f %10.0f %10.0f\n", "robot", median(wall), median(paused), median(over));
            if (peer) {
                std::printf("%-12s %10.0f %10.0f %10.0f\n", "playwright", median(pw_wall), median(pw_paused),
                            median(pw_over));
                std::printf("overhead ratio robot / playwright: %.2f\n", median(over) / median(pw_over));
                // Each round's pair on its own: how far the machine's load moved the ratio.
                std::vector<double> pairs;
                for (size_t i = 0; i < std::min(over.size(), pw_over.size()); ++i)
                    if (pw_over[i] > 0) pairs.push_back(over[i] / pw_over[i]);
                if (!pairs.empty())
                    std::printf(
                        "per pair: median %.2f, range %.2f-%.2f, at most 0.60 in %d of %d\n", median(pairs),
                        *std::min_element(pairs.begin(), pairs.end()),
                        *std::max_element(pairs.begin(), pairs.end()),
                        int(std::count_if(pairs.begin(), pairs.end(), [](double x) { return x <= 0.6; })),
                        int(pairs.size()));
            }
            if (steps && !rounds_steps.empty()) {
                // The pauses inside a step are the flow's own: after a postback click
                // 800 ms, after a list or radio button 300, a light 100, a statement row 500.
                std::printf("the robot's steps (from each line of its log to the next), medians in ms\n");
                const size_t n = rounds_steps.front().size();
                for (size_t i = 0; i < n; ++i) {
                    std::vector<double> ms;
                    for (const auto& round_steps : rounds_steps)
                        if (round_steps.size() == n) ms.push_back(round_steps[i].ms);  // same lines
                    std::printf("%8.0f  %s\n", median(ms), rounds_steps.front()[i].name.toUtf8().constData());
                }
            }
            std::fflush(stdout);
        }
        if (batch) {
            Timed singles;
            for (int i = 0; i < cars; ++i) {
                const Timed t = timed([&] {
                    require_success(portal::submit_to_site(ids[size_t(i)], nullptr, {}, state).first);
                });
                singles.wall += t.wall;
                singles.paused += t.paused;
            }
            std::fprintf(stderr, "%d single registrations done\n", cars);
            std::vector<portal::BatchItemResult> results;
            const std::vector<Json> batch_ids(ids.begin(), ids.begin() + cars);
            const Timed whole = timed(
                [&] { results = portal::submit_batch_to_site(batch_ids, nullptr, nullptr, {}, {}, state); });
            for (const auto& r : results) require_success(r.status);
            std::printf("%d receptions, started logged in, per car in ms\n", cars);
            std::printf("%-14s %10s %10s %10s\n", "", "wall", "pauses", "overhead");
            std::printf("%-14s %10.0f %10.0f %10.0f\n", "single runs", singles.wall / cars,
                        singles.paused / cars, singles.overhead() / cars);
            std::printf("%-14s %10.0f %10.0f %10.0f\n", "one batch", whole.wall / cars, whole.paused / cars,
                        whole.overhead() / cars);
            std::printf("batch overhead / single overhead: %.2f\n", whole.overhead() / singles.overhead());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_reception_robot: %s\n", e.what());
        work.leave();
        return 1;
    }
    work.leave();
    return 0;
}
