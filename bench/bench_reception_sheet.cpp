// One reception sheet from the record to the PDF's bytes: a full record (every field, a
// drawing of 40 strokes, a signature, the lights) with 6 statements, and the same with 30
// statements (two pages). Prints the median and the spread in milliseconds per sheet and the
// PDF's size. Target: median under 150 ms in a Release build. The first sheet (font loading,
// the car picture scaled once, the light icons painted once) is timed apart.
//
// Run: QT_QPA_PLATFORM=offscreen build-rel/bench/bench_reception_sheet [sheets]

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/json.h"
#include "reports/reception_sheet.h"
#include "ui/widgets/car_defect_canvas.h"

namespace {

Json record() {
    Json r = Json::parse(R"({"id": 4120, "heram_number": 8812, "vin": "NAS411100G1234567",
        "customer_name": "رضا احمدی", "mobile": "09121234567", "fuel_level": 75, "wheel_condition": 50,
        "service_type": "اولیه", "car_type": "کمپین", "delivery_date": "1403/05/20", "delivery_time": "14",
        "estimated_price": 12500000, "appointment_type": "تلفنی", "repair_type": "تعمیرات موتور",
        "description": "صدای موتور هنگام سرد بودن و لرزش فرمان در سرعت بالا", "car_kilometer": 48250,
        "created_at": "2024-08-10 10:24:00", "belt": 1, "abs": 1, "check_engine": 1, "battery": 1})");
    const char* colors[] = {"#ef4444", "#f59e0b", "#3b82f6", "#111827"};
    Json strokes = Json::array();
    for (int s = 0; s < 40; ++s) {
        Json points = Json::array();
        for (int p = 0; p < 30; ++p)
            points.push_back(
                Json{{"x", 0.1 + 0.02 * s + 0.003 * p}, {"y", 0.2 + 0.05 * std::sin(p * 0.3 + s)}});
        strokes.push_back(Json{{"color", colors[s % 4]}, {"width", 2 + s % 4}, {"points", points}});
    }
    r["car_defects"] = strokes.dump();
    Json ink = Json::array();
    Json points = Json::array();
    for (int p = 0; p < 120; ++p)
        points.push_back(Json{{"x", 0.05 + p * 0.0075}, {"y", 0.5 + 0.3 * std::sin(p * 0.2)}});
    ink.push_back(Json{{"color", "#1e3a8a"}, {"width", 3}, {"points", points}});
    r["customer_signature"] = ink.dump();
    return r;
}

std::vector<Json> statements(int n) {
    std::vector<Json> out;
    for (int i = 1; i <= n; ++i)
        out.push_back(Json{{"id", i},
                           {"customer_statement",
                            "صدای غیرعادی از جلوبندی هنگام عبور از دست‌انداز، "
                            "مورد " +
                                std::to_string(i)},
                           {"expert_comment", "بازدید جلوبندی و بررسی طبق دستورالعمل"}});
    return out;
}

void measure(const char* name, const Json& r, const std::vector<Json>& st, const reports::SheetOptions& o,
             int sheets) {
    std::vector<double> ms;
    qsizetype size = 0;
    reports::SheetGeometry g;
    for (int i = 0; i < sheets; ++i) {
        QElapsedTimer t;
        t.start();
        const QByteArray pdf = reports::reception_sheet_pdf(r, st, o, &g);
        ms.push_back(t.nsecsElapsed() / 1e6);
        size = pdf.size();
    }
    std::sort(ms.begin(), ms.end());
    std::printf(
        "%s: median %.1f ms, min %.1f ms, max %.1f ms over %d sheets; %d page(s), %lld bytes (%.0f KB)\n",
        name, ms[ms.size() / 2], ms.front(), ms.back(), sheets, g.pages, static_cast<long long>(size),
        size / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const int sheets = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;
    reports::SheetOptions o;
    o.dealership = QStringLiteral("نمایندگی مجاز خدمات پس از فروش");
    o.diagram = QImage(CarDefectCanvas::find_background_image());
    const Json r = record();

    QElapsedTimer first;
    first.start();
    const QByteArray pdf = reports::reception_sheet_pdf(r, statements(6), o);
    std::printf("first sheet (fonts, picture, icons): %.1f ms, %lld bytes\n", first.nsecsElapsed() / 1e6,
                static_cast<long long>(pdf.size()));
    measure("sheet with 6 statements", r, statements(6), o, sheets);
    measure("sheet with 30 statements", r, statements(30), o, sheets);
    return 0;
}
