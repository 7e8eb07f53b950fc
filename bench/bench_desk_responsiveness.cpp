// The desk stays responsive while the robot registers a reception: a 10 ms timer on the
// user-interface thread of a shown reception list, first idle, then while registrations run
// from the list (the robot on its worker thread, real Chrome on the portal replica, a loopback
// backend). Prints how late the timer fired (p50, p99, max) in each phase.
//   bench_desk_responsiveness [--runs N]
// Needs a display for Chrome: run it under tests/support/with-display.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/json.h"
#include "services/api_client.h"
#include "support/fake_server.h"
#include "support/portal_replica.h"
#include "ui/shell/messages.h"
#include "ui/reception/reception_list.h"

using testing_support::CannedReply;
using testing_support::FakeServer;
using testing_support::PortalReplica;

namespace {

const char* const VIN = "NAAP41FE9KJ123456";

Json reception() {
    Json strokes = Json::array();
    for (int i = 0; i < 20; ++i) {
        strokes.push_back(Json{{"color", "#ef4444"},
                               {"width", 3},
                               {"points", Json::array({Json{{"x", 0.02 * i}, {"y", 0.2}}, Json{{"x", 0.03 * i}, {"y", 0.6}},
                                                       Json{{"x", 0.5}, {"y", 0.8}}})}});
    }
    Json r = Json{{"id", 7},
                  {"heram_number", 4512},
                  {"vin", VIN},
                  {"customer_name", "علی رضایی"},
                  {"mobile", "09121234567"},
                  {"fuel_level", 75},
                  {"wheel_condition", 50},
                  {"service_type", "عادی"},
                  {"car_type", "عادی"},
                  {"repair_type", "تعمیرات معمولی"},
                  {"car_kilometer", 45200},
                  {"description", "صدای ترمز"},
                  {"car_defects", strokes.dump()}};
    for (const char* light : {"belt", "abs", "battery"}) r[light] = 1;
    return r;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5));
    return v[i];
}

// How late each tick of a 10 ms timer came while `until` is false, in ms.
std::vector<double> lateness_while(const std::function<bool()>& running) {
    std::vector<double> late;
    QElapsedTimer clock;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(10);
    qint64 last = 0;
    QEventLoop loop;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        late.push_back(std::max(0.0, (now - last) / 1e6 - 10.0));
        last = now;
        if (!running()) loop.quit();
    });
    clock.start();
    timer.start();
    loop.exec();
    return late;
}

void print_phase(const char* name, const std::vector<double>& late) {
    std::printf("%-28s ticks %6zu  p50 %6.2f ms  p99 %6.2f ms  max %7.2f ms\n", name, late.size(),
                percentile(late, 0.5), percentile(late, 0.99),
                late.empty() ? 0.0 : *std::max_element(late.begin(), late.end()));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int runs = 3;
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--runs") runs = std::max(1, QByteArray(argv[i + 1]).toInt());

    QTemporaryDir work;
    QDir::setCurrent(work.path());  // robot log, screenshots, browser state

    FakeServer backend;
    const Json record = reception();
    backend.set_reply("/api/get_receptions.php",
                      CannedReply::json(Json{{"status", "success"}, {"data", Json::array({record})}}.dump()));
    backend.set_reply("/api/get_reception_by_id.php",
                      CannedReply::json(Json{{"status", "success"}, {"data", record}}.dump()));
    backend.set_reply("/api/get_robot_config.php",
                      CannedReply::json(R"({"status": "success", "data": {"site_username": "robot", "site_password": "pw"}})"));
    backend.set_reply("/api/get_statements.php",
                      CannedReply::json(Json{{"status", "success"},
                                             {"data", Json::array({Json{{"id", 1}, {"customer_statement", "صدای ترمز"},
                                                                        {"expert_comment", "بررسی لنت"}},
                                                                   Json{{"id", 2}, {"customer_statement", "لرزش فرمان"},
                                                                        {"expert_comment", nullptr}}})}}
                                            .dump()));
    backend.set_reply("/api/mark_reception_success.php", CannedReply::json(R"({"status": "success"})"));
    backend.set_reply("/api/mark_reception_failed.php", CannedReply::json(R"({"status": "success"})"));
    PortalReplica portal_site;
    portal_site.set_login_required(false);  // started logged in: no captcha
    portal_site.set_known_chassis({VIN});
    portal_site.set_result_alert("1234567", "پذیرش با موفقیت ثبت گردید");
    qputenv("VELMARAN_API_URL", backend.base_url("/api").toUtf8());
    qputenv("VELMARAN_PORTAL_URL", portal_site.base_url().toUtf8());
    api::set_current_user(7, "operator", "mvm", "clerk");

    messages::Recorder answers;  // the clerk confirms; the outcome boxes are recorded, not shown
    ReceptionList list;
    list.resize(1280, 760);
    list.show();

    QElapsedTimer idle;
    idle.start();
    print_phase("idle list", lateness_while([&] { return idle.elapsed() < 3000; }));

    std::vector<double> during;
    QElapsedTimer wall;
    for (int run = 0; run < runs; ++run) {
        answers.clear();
        wall.start();
        list.start_register_thread(7);
        const auto late = lateness_while([&] { return list.busy(); });
        during.insert(during.end(), late.begin(), late.end());
        const QString outcome = answers.count() ? answers.last().title : QStringLiteral("(none)");
        std::printf("run %d: %.2f s, outcome box \"%s\"\n", run + 1, wall.elapsed() / 1000.0, outcome.toUtf8().constData());
    }
    print_phase("during registrations", during);
    return 0;
}
