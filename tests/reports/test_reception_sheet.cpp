// The reception sheet as real PDF files, read back with poppler's own tools: pdftotext for
// what a reader of the PDF gets as text, pdftoppm for what the printed page looks like.

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "core/settings.h"
#include "reports/reception_sheet.h"
#include "support/pdf_text.h"
#include "ui/widgets/car_defect_canvas.h"

namespace {

constexpr const char* kDiagram = R"JSON([
    {"color": "#ef4444", "width": 8, "points": [{"x": 0.2, "y": 0.3}, {"x": 0.35, "y": 0.3}, {"x": 0.5, "y": 0.3}]},
    {"color": "#3b82f6", "width": 6, "points": [{"x": 0.8, "y": 0.7}]}
])JSON";

constexpr const char* kSignature = R"JSON([
    {"color": "#1e3a8a", "width": 3, "points": [{"x": 0.1, "y": 0.6}, {"x": 0.3, "y": 0.2}, {"x": 0.5, "y": 0.7},
                                                {"x": 0.7, "y": 0.3}, {"x": 0.9, "y": 0.6}]}
])JSON";

Json full_record() {
    Json r = Json::parse(R"({"id": 42, "heram_number": 8812, "vin": "NAS411100G1234567",
        "customer_name": "رضا احمدی", "mobile": "09121234567", "fuel_level": "75", "wheel_condition": 50,
        "service_type": "اولیه", "car_type": "کمپین", "delivery_date": "1403/05/20", "delivery_time": "14",
        "estimated_price": 2500000, "appointment_type": "تلفنی", "repair_type": "تعمیرات موتور",
        "description": "صدای موتور هنگام سرد بودن", "car_kilometer": 48250,
        "created_at": "2024-08-10 10:24:00", "belt": 1, "abs": "1", "check_engine": 0})");
    r["car_defects"] = Json::parse(kDiagram).dump();
    r["customer_signature"] = Json::parse(kSignature).dump();
    return r;
}

std::vector<Json> one_statement() {
    return {Json::parse(R"({"id": 1, "customer_statement": "صدای ترمز در سرعت پایین",
                            "expert_comment": "لنت جلو بررسی شود"})")};
}

QString text_of(const QString& pdf, int page = 0) { return testing_support::pdf_text(pdf, page); }

QByteArray run(const QString& program, const QStringList& args) {
    return testing_support::run_poppler(program, args);
}

bool has_page_number(const QString& text, int page, int pages) {
    return text.contains(QRegularExpression(QStringLiteral("صفحه\\s*%1\\s*از\\s*%2").arg(page).arg(pages)));
}

int page_count(const QString& pdf) {
    const QString info = QString::fromUtf8(run("pdfinfo", {pdf}));
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The page as pdftoppm renders it at 100 dpi.
QImage page_image(const QString& pdf, int page, const QString& dir) {
    const QString prefix = dir + QStringLiteral("/page");
    run("pdftoppm", {"-r", "100", "-png", "-singlefile", "-f", QString::number(page), "-l",
                     QString::number(page), pdf, prefix});
    return QImage(prefix + QStringLiteral(".png"));
}

// A sheet position (tenths of a millimetre) as a pixel at 100 dpi.
QPoint at_100dpi(const QPointF& units) { return (units * 100.0 / 254.0).toPoint(); }

QPointF in_box(const QRectF& box, double fx, double fy) {
    return {box.left() + fx * box.width(), box.top() + fy * box.height()};
}

bool reddish(QColor c) { return c.red() > 190 && c.green() < 130 && c.blue() < 130; }
bool bluish(QColor c) { return c.blue() > 190 && c.red() < 120; }
bool ink(QColor c) { return c.blue() > c.red() + 40 && c.red() < 110 && c.green() < 130; }

int ink_pixels(const QImage& page, const QRectF& box_units) {
    const QRect box(at_100dpi(box_units.topLeft()), at_100dpi(box_units.bottomRight()));
    int n = 0;
    for (int y = box.top() + 3; y < box.bottom() - 3; ++y)
        for (int x = box.left() + 3; x < box.right() - 3; ++x) n += ink(page.pixelColor(x, y)) ? 1 : 0;
    return n;
}

}  // namespace

class TestReceptionSheet : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    QString write(const QString& name, const Json& record, const std::vector<Json>& statements,
                  reports::SheetGeometry* geometry = nullptr) {
        reports::SheetOptions options;
        options.dealership = QStringLiteral("نمایندگی آزمون");
        options.diagram = QImage(CarDefectCanvas::find_background_image());
        const QByteArray pdf = reports::reception_sheet_pdf(record, statements, options, geometry);
        const QString path = dir_.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(pdf) != pdf.size()) return {};
        return path;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QVERIFY2(!QStandardPaths::findExecutable("pdftotext").isEmpty(), "poppler-utils (scripts/setup)");
    }

    // What a reader of the PDF gets: the customer's name and the statement in reading order,
    // the VIN, the heram number, the grouped price, the header.
    void text_of_a_full_sheet() {
        const QString pdf = write("full.pdf", full_record(), one_statement());
        QVERIFY(!pdf.isEmpty());
        QCOMPARE(page_count(pdf), 1);
        const QString text = text_of(pdf);
        for (const char* wanted :
             {"رضا احمدی", "NAS411100G1234567", "8812", "صدای موتور هنگام سرد بودن", "لنت جلو بررسی شود",
              "2,500,000", "48,250", "نمایندگی آزمون", "امضای مشتری", "1403/05/20", "10:24"})
            QVERIFY2(text.contains(QString::fromUtf8(wanted)), wanted);
        QVERIFY(has_page_number(text, 1, 1));
        QVERIFY(!text.contains(QStringLiteral("null")));
    }

    // The strokes are where the clerk drew them on the diagram, in their colours, and the
    // signature is inside the customer's box.
    void drawings_on_the_printed_page() {
        reports::SheetGeometry g;
        const QString pdf = write("drawn.pdf", full_record(), one_statement(), &g);
        QCOMPARE(g.diagram_page, 1);
        const QImage page = page_image(pdf, 1, dir_.path());
        QVERIFY(!page.isNull());
        QCOMPARE(page.width(), 827);  // A4 at 100 dpi
        QVERIFY(reddish(page.pixelColor(at_100dpi(in_box(g.diagram, 0.35, 0.3)))));
        QVERIFY(reddish(page.pixelColor(at_100dpi(in_box(g.diagram, 0.25, 0.3)))));
        QVERIFY(!reddish(page.pixelColor(at_100dpi(in_box(g.diagram, 0.35, 0.6)))));
        QVERIFY(bluish(page.pixelColor(at_100dpi(in_box(g.diagram, 0.8, 0.7)))));
        QVERIFY(!bluish(page.pixelColor(at_100dpi(in_box(g.diagram, 0.6, 0.7)))));

        QCOMPARE(g.signature_page, 1);
        QVERIFY(ink_pixels(page, g.customer_signature) > 150);

        Json unsigned_record = full_record();
        unsigned_record.erase("customer_signature");
        const QString blank = write("unsigned.pdf", unsigned_record, one_statement(), &g);
        QCOMPARE(ink_pixels(page_image(blank, 1, dir_.path()), g.customer_signature), 0);
    }

    // Thirty statements run onto a second page, which has the header and its own number.
    void long_statements_flow_onto_a_second_page() {
        std::vector<Json> many;
        for (int i = 1; i <= 30; ++i)
            many.push_back(Json{{"id", i},
                                {"customer_statement", "صدای موتور شماره " + std::to_string(i)},
                                {"expert_comment", "لنت جلو بررسی شود"}});
        const QString pdf = write("long.pdf", full_record(), many);
        QCOMPARE(page_count(pdf), 2);
        for (int page : {1, 2}) {
            const QString text = text_of(pdf, page);
            QVERIFY(text.contains(QStringLiteral("نمایندگی آزمون")));
            QVERIFY(text.contains(QStringLiteral("شماره هرم")) && text.contains(QStringLiteral("8812")));
            QVERIFY(has_page_number(text, page, 2));
        }
        QVERIFY(text_of(pdf).contains(QStringLiteral("صدای موتور شماره 30")));
        QVERIFY(text_of(pdf, 2).contains(QStringLiteral("امضای مشتری")));
    }

    // A record with nothing but its VIN and name: no "null", no label without its value.
    void missing_values_leave_no_labels() {
        Json r = Json::parse(R"({"id": 7, "vin": "NAAP41FE9KJ000001", "customer_name": "سارا محمدی",
            "heram_number": null, "mobile": null, "fuel_level": null, "wheel_condition": null,
            "delivery_date": null, "delivery_time": null, "estimated_price": null, "appointment_type": null,
            "description": null, "car_kilometer": null, "car_defects": "[]", "customer_signature": null})");
        const QString pdf = write("bare.pdf", r, {});
        const QString text = text_of(pdf);
        QVERIFY(text.contains(QStringLiteral("سارا محمدی")));
        QVERIFY(!text.contains(QStringLiteral("null"), Qt::CaseInsensitive));
        for (const char* label : {"شماره هرم", "شماره موبایل", "کارکرد", "موعد تحویل", "مبلغ برآوردی", "سوخت",
                                  "سلامت چرخ", "توضیحات", "اظهارات مشتری", "نوع نوبت"})
            QVERIFY2(!text.contains(QString::fromUtf8(label)), label);
        // A label without its value would be a line that starts or ends with the colon and has
        // nothing but letters (pdftotext puts a number's colon at the line's end: "8812 :").
        for (const QString& line : text.split(u'\n')) {
            const QString t = line.trimmed();
            if (t.endsWith(u':') || t.startsWith(u':'))
                QVERIFY2(t.contains(QRegularExpression(QStringLiteral("[0-9A-Za-z]"))), qPrintable(t));
        }
        QCOMPARE(page_count(pdf), 1);
    }

    // Without a name of its own the header carries the setting, which the environment
    // overrides.
    void dealership_name_from_the_setting() {
        qputenv("VELMARAN_DEALERSHIP_NAME", "نمایندگی شماره ۱۲");
        QCOMPARE(settings::dealership_name(), QStringLiteral("نمایندگی شماره ۱۲"));
        const QByteArray bytes = reports::reception_sheet_pdf(full_record(), {});
        qunsetenv("VELMARAN_DEALERSHIP_NAME");
        QFile f(dir_.filePath("named.pdf"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        QVERIFY(text_of(f.fileName()).contains(QStringLiteral("نمایندگی شماره ۱۲")));
        QVERIFY(!settings::dealership_name().isEmpty());
        // The font travels inside the file.
        const QString fonts = QString::fromUtf8(run("pdffonts", {f.fileName()}));
        QVERIFY2(fonts.contains(QStringLiteral("Vazirmatn")), qPrintable(fonts));
    }
};

QTEST_MAIN(TestReceptionSheet)
#include "test_reception_sheet.moc"
