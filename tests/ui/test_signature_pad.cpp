// The customer's signature at the desk and the reception sheet's print buttons: the pad
// driven with the mouse and a pen, its strokes saved with the reception and read back, and
// printing through the message seam (the print dialog, "ذخیره PDF", the file written),
// against a real HTTP server on 127.0.0.1.

#include <QGroupBox>
#include <QLineEdit>
#include <QPointingDevice>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabletEvent>
#include <QTemporaryDir>
#include <QtTest>

#include "services/api_client.h"
#include "services/reception_record.h"
#include "support/fake_server.h"
#include "support/pdf_text.h"
#include "ui/reception/reception_form.h"
#include "ui/reception/sheet_printing.h"
#include "ui/shell/messages.h"
#include "ui/widgets/signature_pad.h"

using testing_support::CannedReply;
using testing_support::FakeServer;
using testing_support::pdf_text;

namespace {

const char* const kSavePath = "/api/save_reception.php";
const char* const kStatementsPath = "/api/get_statements.php";

void drag(QWidget* w, const QList<QPoint>& path) {
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, path.front());
    for (int i = 1; i < path.size(); ++i) {
        QMouseEvent move(QEvent::MouseMove, path[i], w->mapToGlobal(path[i]), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, path.back());
}

Json stored() {
    Json r = Json::parse(R"({"id": 42, "heram_number": 8812, "vin": "NAS411100G1234567",
        "customer_name": "رضا احمدی", "fuel_level": 50, "wheel_condition": 75, "car_defects": "[]"})");
    r["customer_signature"] =
        R"([{"color": "#1e3a8a", "width": 3, "points": [{"x": 0.1, "y": 0.5}, {"x": 0.6, "y": 0.4}]}])";
    return r;
}

// JSON fixtures at namespace scope (raw strings inside the class confuse moc).
constexpr const char* kSaveReply = R"JSON({"status": "success", "message": "ok", "heram_number": 4521})JSON";
constexpr const char* kStatementsReply = R"JSON({"status": "success", "data": [
            {"id": 3, "customer_statement": "صدای ترمز در سرعت کم", "expert_comment": "لنت بررسی شود"}]})JSON";
constexpr const char* kMousePoints = R"JSON([{"x": 0.1, "y": 0.5}, {"x": 0.25, "y": 0.25},
                                                  {"x": 0.5, "y": 0.75}, {"x": 1.0, "y": 1.0}])JSON";
constexpr const char* kPenPoints = R"JSON([{"x": 0.2, "y": 0.5}, {"x": 0.5, "y": 0.25}])JSON";
constexpr const char* kStoredStrokes =
    R"JSON([{"color": "#1e3a8a", "width": 3, "points": [{"x": 0.1, "y": 0.2}]}])JSON";
constexpr const char* kEmptyText = R"JSON("")JSON";
constexpr const char* kNotJsonText = R"JSON("{oops")JSON";
constexpr const char* kRecord = R"JSON({"x": 1})JSON";
constexpr const char* kNotFoundReply = R"JSON({"status": "error", "message": "پذیرش یافت نشد"})JSON";

}  // namespace

class TestSignaturePad : public QObject {
    Q_OBJECT
    std::unique_ptr<FakeServer> server;
    QTemporaryDir dir;

private slots:
    void initTestCase() {
        server = std::make_unique<FakeServer>();
        qputenv("VELMARAN_API_URL", server->base_url("/api").toUtf8());
        api::set_current_user(7, "operator", "mvm", "reza");
        server->set_reply(kSavePath, CannedReply::json(kSaveReply));
        server->set_reply(kStatementsPath, CannedReply::json(kStatementsReply));
    }
    void init() { server->clear_requests(); }
    void cleanupTestCase() { server.reset(); }

    // A drag is one stroke of fractions of the pad, rounded to four places; a second drag a
    // second stroke; "پاک کردن امضا" empties the pad and is offered only when there is ink.
    void mouse_strokes_and_clearing() {
        auto* pad_owned = new SignaturePad;  // the group takes it
        auto g = build_signature_group(pad_owned);
        std::unique_ptr<QGroupBox> group(g.group);
        SignaturePad& pad = *pad_owned;
        pad.resize(480, 160);
        QSignalSpy changed(&pad, &SignaturePad::signature_changed);
        QVERIFY(!g.btn_clear->isEnabled());
        drag(&pad, {{48, 80}, {120, 40}, {240, 120}, {600, 200}});
        const Json& s = pad.get_signature_data();
        QCOMPARE(s.size(), size_t(1));
        QCOMPARE(s[0]["color"], Json(SignaturePad::INK_COLOR));
        QCOMPARE(s[0]["width"], Json(3));
        QCOMPARE(s[0]["points"], Json::parse(kMousePoints));
        QCOMPARE(changed.count(), 1);
        QVERIFY(g.btn_clear->isEnabled());
        QCOMPARE(g.btn_clear->text(), QStringLiteral("پاک کردن امضا"));
        drag(&pad, {{10, 10}, {11, 10}});
        QCOMPARE(pad.get_signature_data().size(), size_t(2));
        QTest::mouseClick(g.btn_clear, Qt::LeftButton);
        QVERIFY(!pad.has_signature());
        QVERIFY(!g.btn_clear->isEnabled());
    }

    // A pen's pressure sets the stroke's width; without pressure the usual ink.
    void pen_pressure_sets_the_width_data() {
        QTest::addColumn<double>("pressure");
        QTest::addColumn<int>("width");
        QTest::newRow("light") << 0.2 << 2;
        QTest::newRow("firm") << 0.9 << 6;
        QTest::newRow("no pressure reported") << 1.0 << int(SignaturePad::INK_WIDTH);
    }
    void pen_pressure_sets_the_width() {
        QFETCH(double, pressure);
        QFETCH(int, width);
        SignaturePad pad;
        pad.resize(480, 160);
        QPointingDevice pen(QStringLiteral("pen"), 77, QInputDevice::DeviceType::Stylus,
                            QPointingDevice::PointerType::Pen,
                            QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
        auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
            QTabletEvent e(type, &pen, at, pad.mapToGlobal(at), pressure, 0, 0, 0, 0, 0, Qt::NoModifier,
                           Qt::LeftButton, buttons);
            QApplication::sendEvent(&pad, &e);
            return e.isAccepted();
        };
        QVERIFY(send(QEvent::TabletPress, {96, 80}, Qt::LeftButton));
        send(QEvent::TabletMove, {240, 40}, Qt::LeftButton);
        send(QEvent::TabletRelease, {240, 40}, Qt::NoButton);
        const Json& s = pad.get_signature_data();
        QCOMPARE(s.size(), size_t(1));
        QCOMPARE(s[0]["width"], Json(width));
        QCOMPARE(s[0]["points"], Json::parse(kPenPoints));
        QVERIFY(!pad.is_drawing());
    }

    // Stored values the pad reads: a list, its text; nothing else leaves it empty.
    void loading_stored_signatures_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("strokes");
        QTest::newRow("text") << kStoredStrokes << 1;
        QTest::newRow("empty list") << "[]" << 0;
        QTest::newRow("null") << "null" << 0;
        QTest::newRow("empty text") << kEmptyText << 0;
        QTest::newRow("not json") << kNotJsonText << 0;
        QTest::newRow("a record") << kRecord << 0;
    }
    void loading_stored_signatures() {
        QFETCH(QString, stored);
        QFETCH(int, strokes);
        Json value = Json::parse(stored.toStdString());
        if (stored.startsWith('[') && strokes > 0) value = stored.toStdString();  // as the backend sends it
        SignaturePad pad;
        pad.load_signature_data(value);
        QCOMPARE(int(pad.get_signature_data().size()), strokes);
    }

    // The form saves the signature with the reception (as its JSON text, like the drawing), and
    // an edit form shows it again; afterwards the new-mode form offers the saved one's sheet.
    void form_saves_and_reads_back_the_signature() {
        messages::Recorder rec;
        ReceptionForm form;
        QVERIFY(form.btn_print->isHidden());
        form.resize(1100, 900);
        QTest::keyClicks(form.vin, "NAS411100G1234567");
        QTest::keyClicks(form.customer_name, "Reza");
        drag(form.signature_pad, {{50, 50}, {150, 80}, {250, 40}});
        const Json ink = form.signature_pad->get_signature_data();
        QTest::mouseClick(form.btn_save, Qt::LeftButton);
        const auto reqs = server->requests_to(kSavePath);
        QCOMPARE(reqs.size(), size_t(1));
        const Json body = Json::parse(reqs.front().body);
        QVERIFY(body["customer_signature"].is_string());
        QCOMPARE(Json::parse(body["customer_signature"].get<std::string>()), ink);
        QVERIFY(!form.btn_print->isHidden());
        QCOMPARE(form.last_saved["heram_number"], Json(4521));

        Json back = stored();
        back["customer_signature"] = body["customer_signature"];
        ReceptionForm edit(back);
        QCOMPARE(edit.signature_pad->get_signature_data(), ink);
        QVERIFY(!edit.btn_print->isHidden());
    }

    // The print button in edit mode: the print dialog through the seam; "ذخیره PDF" and a
    // file name write the sheet of the stored reception with its statements from the backend.
    void edit_form_saves_the_sheet_as_pdf() {
        messages::Recorder rec;
        ReceptionForm form(stored());
        const QString path = dir.filePath("sheet42");  // ".pdf" is added
        rec.set_next_answer(QMessageBox::Save);
        rec.set_next_input(path);
        QTest::mouseClick(form.btn_print, Qt::LeftButton);
        const auto shown = rec.shown();
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown[0].kind, messages::Kind::Print);
        QCOMPARE(shown[0].title, QStringLiteral("چاپ برگه پذیرش"));
        QCOMPARE(shown[1].kind, messages::Kind::SaveFile);
        QCOMPARE(shown[1].text, QStringLiteral("reception_sheet_42.pdf"));
        QCOMPARE(shown[2].kind, messages::Kind::Information);
        QVERIFY(shown[2].text.contains(path + ".pdf"));
        QCOMPARE(server->requests_to(kStatementsPath).size(), size_t(1));
        const QString text = pdf_text(path + ".pdf");
        QVERIFY(text.contains(QStringLiteral("رضا احمدی")));
        QVERIFY(text.contains(QStringLiteral("صدای ترمز در سرعت کم")));
    }

    // Cancelling the dialog, or the file name, writes nothing and says nothing more; a file
    // that cannot be written is said so.
    void cancelling_and_unwritable_files_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("boxes");
        QTest::addColumn<int>("last_kind");
        QTest::newRow("dialog cancelled")
            << int(QMessageBox::Cancel) << QString() << 1 << int(messages::Kind::Print);
        QTest::newRow("no file named")
            << int(QMessageBox::Save) << QString() << 2 << int(messages::Kind::SaveFile);
        QTest::newRow("folder missing") << int(QMessageBox::Save) << QString("/nonexistent/dir/x.pdf") << 3
                                        << int(messages::Kind::Critical);
    }
    void cancelling_and_unwritable_files() {
        QFETCH(int, answer);
        QFETCH(QString, file);
        QFETCH(int, boxes);
        QFETCH(int, last_kind);
        messages::Recorder rec;
        rec.set_next_answer(QMessageBox::StandardButton(answer));
        if (!file.isEmpty()) rec.set_next_input(file);
        sheet_printing::print_sheet(nullptr, stored(), {});
        QCOMPARE(rec.count(), boxes);
        QCOMPARE(int(rec.last().kind), last_kind);
        if (!file.isEmpty()) QVERIFY(!QFile::exists(file));
    }

    // The list's way: the record and statements read afresh by id; a reception the backend
    // does not give is a warning, and nothing is asked.
    void stored_reception_by_id() {
        server->set_reply("/api/get_reception_by_id.php", CannedReply::json(kNotFoundReply));
        messages::Recorder rec;
        sheet_printing::print_stored_reception(nullptr, Json(99));
        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().kind, messages::Kind::Warning);
        QCOMPARE(rec.last().text, QStringLiteral("اطلاعات پذیرش از سرور دریافت نشد."));

        server->set_reply("/api/get_reception_by_id.php",
                          CannedReply::json(Json({{"status", "success"}, {"data", stored()}}).dump()));
        rec.clear();
        rec.set_next_answer(QMessageBox::Save);
        rec.set_next_input(dir.filePath("by_id.pdf"));
        sheet_printing::print_stored_reception(nullptr, Json(42));
        QCOMPARE(rec.last().kind, messages::Kind::Information);
        QVERIFY(pdf_text(dir.filePath("by_id.pdf")).contains(QStringLiteral("لنت بررسی شود")));

        // Statements the backend does not give: a warning, no print dialog, no sheet without them.
        server->set_reply(kStatementsPath, CannedReply::json(R"({"status": "error", "message": "down"})", 500));
        rec.clear();
        sheet_printing::print_stored_reception(nullptr, Json(42));
        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().kind, messages::Kind::Warning);
        QVERIFY(rec.last().text.startsWith(QStringLiteral("اظهارات مشتری از سرور خوانده نشد")));
        server->set_reply(kStatementsPath, CannedReply::json(kStatementsReply));
    }
};

QTEST_MAIN(TestSignaturePad)
#include "test_signature_pad.moc"
