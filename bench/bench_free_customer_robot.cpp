// The free-customer robot's own time on the portal replica, started logged in (no captcha):
// one whole registration (backend reads, Chrome, the wizard, the result alert, the last page's
// 3 s, closing) of a file with 2 statements, 3 lights and 20 strokes, beside the same steps
// with the same pauses done by Playwright; on the happy path and with the chassis grid
// missing on the first two searches.
// For each: the wall time, the pauses the flow prescribes (every safe wait), the typing delays
// (the VIN key by key, 30 ms apart), the grid waits that ran out (7000 ms each) and the
// overhead, which is the wall time less all of those.
//   bench_free_customer_robot [--rounds N] [--ours-only]
// The robot's Chrome is visible: run it under tests/support/with-display.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/settings.h"
#include "playwright_peer.h"
#include "portal/robot_fixture.h"
#include "robot_bench.h"
#include "services/portal/free_customer_submission.h"
#include "support/portal_replica.h"

namespace {

using robot_bench::median;
using robot_bench::strokes;

const char* const VIN = "NAAP41FE9KJ123456";
constexpr int TYPING_DELAY_MS = 30;
constexpr int GRID_WAIT_MS = 7000;

// The file both sides register: what the Playwright job types, the robot reads.
Json record() {
    return Json{{"id", 41},
                {"vin", VIN},
                {"customer_name", "علی رضایی"},
                {"mobile", "09123456789"},
                {"heram_number", "5501"},
                {"car_kilometer", "12500"},
                {"service_type", "اولیه"},
                {"car_type", "تصادفی"},
                {"fuel_level", 75},
                {"wheel_condition", 100},
                {"delivery_date", "1403/05/01"},
                {"delivery_time", "14"},
                {"estimated_price", "2500000"},
                {"repair_type", "موتور"},
                {"appointment_type", "تلفنی"},
                {"gender", "زن"},
                {"education", "لیسانس"},
                {"age_range", "18-30"},
                {"description", "موتور صدا دارد"},
                {"car_defects", core::json_write(strokes(20))},
                {"belt", 1},
                {"abs", 1},
                {"gearbox", 1}};
}

struct Timed {
    double wall = 0, paused = 0, typing = 0, expired = 0;
    double overhead() const { return wall - paused - typing - expired; }
};

struct Column {
    std::vector<double> wall, paused, typing, expired, over;
    void add(const Timed& t) {
        wall.push_back(t.wall);
        paused.push_back(t.paused);
        typing.push_back(t.typing);
        expired.push_back(t.expired);
        over.push_back(t.overhead());
    }
    void print(const char* name) const {
        std::printf("%-12s %9.0f %9.0f %9.0f %9.0f %9.0f\n", name, median(wall), median(paused), median(typing),
                    median(expired), median(over));
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const robot_bench::BenchOptions options = robot_bench::bench_options(argc, argv);
    const int rounds = options.rounds;
    const bool ours_only = options.ours_only;

    RobotWorkDir work;
    work.enter();
    RobotBackend backend;
    const auto success = [](const Json& data) {
        return testing_support::CannedReply::json(Json{{"status", "success"}, {"data", data}}.dump());
    };
    backend.server.set_reply("/api/free_customer_get.php", success(record()));
    backend.server.set_reply("/api/free_customer_get_statements.php", success(Json::parse(robot_bench::STATEMENTS)));
    testing_support::PortalReplica replica;
    replica.set_login_required(false);
    replica.set_result_alert("ثبت شد", "پذیرش با موفقیت ثبت گردید");
    qputenv("VELMARAN_PORTAL_URL", replica.base_url().toUtf8());

    int status = 0;
    try {
        PlaywrightPeer playwright;
        const bool peer = !ours_only && playwright.start(QStringLiteral(BENCH_DIR), replica.base_url(),
                                                         browser::find_chrome(settings::chrome_path()), false);
        for (const int misses : {0, 2}) {
            Column ours, theirs;
            for (int r = 0; r < rounds; ++r) {
                auto run_ours = [&] {
                    replica.set_grid_misses(misses);
                    const long long p0 = portal::prescribed_pause_ms();
                    QElapsedTimer t;
                    t.start();
                    const QString result = portal::submit_free_customer_to_site(Json(41)).first;
                    Timed timed;
                    timed.wall = t.nsecsElapsed() / 1e6;
                    if (result != QStringLiteral("SUCCESS"))
                        throw std::runtime_error("registration gave " + result.toStdString());
                    timed.paused = double(portal::prescribed_pause_ms() - p0);
                    timed.typing = double((qstrlen(VIN) - 1) * TYPING_DELAY_MS);
                    timed.expired = double(misses * GRID_WAIT_MS);
                    ours.add(timed);
                };
                auto run_theirs = [&] {
                    if (!peer) return;
                    replica.set_grid_misses(misses);
                    const Json j = playwright.ask(robot_bench::playwright_job(VIN, "free_customer"));
                    Timed timed;
                    timed.wall = j["wall"].get<double>();
                    timed.paused = j["paused"].get<double>();
                    timed.typing = j["typing"].get<double>();
                    timed.expired = j["missed"].get<double>() * GRID_WAIT_MS;
                    theirs.add(timed);
                };
                interleaved(r, run_ours, run_theirs);
                std::fprintf(stderr, "%d missing grids: round %d/%d done\n", misses, r + 1, rounds);
            }
            std::printf("one free-customer registration (2 statements, 3 lights, 20 strokes), started logged in, "
                        "grid missing on %d searches, %d rounds, medians in ms\n",
                        misses, rounds);
            std::printf("%-12s %9s %9s %9s %9s %9s\n", "", "wall", "pauses", "typing", "timeouts", "overhead");
            ours.print("robot");
            if (peer) {
                theirs.print("playwright");
                std::printf("overhead ratio robot / playwright: %.2f\n", median(ours.over) / median(theirs.over));
            }
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_free_customer_robot: %s\n", e.what());
        status = 1;
    }
    work.leave();
    return status;
}
