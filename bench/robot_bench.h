#pragma once
// What the two robot benchmarks (the reception and the free-customer registration) share:
// the defect strokes, statements and lights of the file both sides register, the job the
// Playwright side is sent, and the median of the rounds.

#include <QByteArray>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/json.h"
#include "portal/robot_fixture.h"
#include "services/portal/page_helpers.h"

namespace robot_bench {

// The two robot benches' switches: `--rounds N` (at least 1) and `--ours-only`.
struct BenchOptions {
    int rounds = 3;
    bool ours_only = false;
};
inline BenchOptions bench_options(int argc, char** argv) {
    BenchOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc)
            o.rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--ours-only")
            o.ours_only = true;
    }
    return o;
}

inline const char* const LIGHTS[] = {"ckKamarband", "ckABS", "ckGearbox"};
inline const char* const STATEMENTS = R"([{"customer_statement": "صدای موتور", "expert_comment": "بررسی شود"},
                                          {"customer_statement": "لرزش فرمان", "expert_comment": "تایید شد"}])";

inline Json strokes(int n) {
    Json out = Json::array();
    for (int i = 0; i < n; ++i)
        out.push_back(
            Json{{"color", "#3b82f6"},
                 {"width", 3},
                 {"points", Json::array({Json{{"x", 0.01 * (i % 90)}, {"y", 0.1}},
                                         Json{{"x", 0.02}, {"y", 0.5}}, Json{{"x", 0.5}, {"y", 0.9}}})}});
    return out;
}

// The Playwright side's job for a file with that VIN: the values the robot reads from the
// record the benchmark serves, 20 strokes, the three lights, the two statements and the
// robot's Chrome switches. `flow` names the Playwright script's flow ("" for a reception).
inline QByteArray playwright_job(const std::string& vin, const std::string& flow = {}) {
    Json job = Json::object();
    if (!flow.empty()) job["flow"] = flow;
    job["vin"] = vin;
    job["name"] = "علی رضایی";
    job["mobile"] = "123456789";
    job["heram"] = "5501";
    job["km"] = "12500";
    job["strokes"] = 20;
    job["lights"] = Json::array();
    for (const char* l : LIGHTS) job["lights"].push_back(l);
    job["statements"] =
        Json::array({Json::array({"صدای موتور", "بررسی شود"}), Json::array({"لرزش فرمان", "تایید شد"})});
    job["args"] = Json::array();
    for (const QString& a : portal::submission_switches()) job["args"].push_back(a.toStdString());
    return QByteArray::fromStdString(job.dump());
}

// The reception both sides of a reception benchmark register: what the Playwright side types,
// the robot reads (20 strokes).
inline Json reception_record(int id, const std::string& vin) {
    // The robot tests' sample reception (the robot trims the name and keeps the mobile's last
    // nine digits, as the Playwright job types them), with 20 strokes and the three lights.
    Json r = sample_reception(id, vin);
    r["car_defects"] = core::json_write(strokes(20));
    for (const char* light : {"belt", "abs", "gearbox"}) r[light] = 1;
    return r;
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace robot_bench
