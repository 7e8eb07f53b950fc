// One entry per window state. To add one: a name (the file name; the number keeps the folder
// in reading order) and a function that builds the window, drives it as a clerk would and
// returns it. Boxes it shows through the message seam are drawn over it.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include "database/send_queue.h"
#include "gallery.h"
#include "models/free_customer_proxy_model.h"
#include "models/reception_proxy_model.h"
#include "models/reception_table_model.h"
#include "reports/reception_sheet.h"
#include "services/free_customer_api.h"
#include "services/portal/outcome.h"
#include "services/reception_queue.h"
#include "support/history_fixture.h"
#include "ui/analysis/analysis_tab.h"
#include "ui/free_customers/free_customer_edit_form.h"
#include "ui/free_customers/free_customer_statements_dialog.h"
#include "ui/free_customers/free_customers.h"
#include "ui/reception/batch_controller.h"
#include "ui/reception/batch_result_dialog.h"
#include "ui/reception/reception_form.h"
#include "ui/reception/reception_list.h"
#include "ui/reception/send_queue.h"
#include "ui/reception/sheet_printing.h"
#include "ui/reception/statements_dialog.h"
#include "ui/shell/login_window.h"
#include "ui/shell/main_window.h"
#include "ui/shell/messages.h"
#include "ui/shell/screen_fit.h"
#include "ui/widgets/captcha_countdown.h"
#include "ui/widgets/car_defect_canvas.h"
#include "ui/widgets/offline_banner.h"

using testing_support::CannedReply;

namespace gallery {

namespace {

Json strokes() {
    return Json::parse(R"([
        {"color": "#ef4444", "width": 4, "points": [{"x": 0.18, "y": 0.30}, {"x": 0.24, "y": 0.34},
                                                    {"x": 0.31, "y": 0.33}, {"x": 0.36, "y": 0.38}]},
        {"color": "#f59e0b", "width": 6, "points": [{"x": 0.62, "y": 0.55}]},
        {"color": "#3b82f6", "width": 2, "points": [{"x": 0.70, "y": 0.20}, {"x": 0.80, "y": 0.22},
                                                    {"x": 0.82, "y": 0.32}, {"x": 0.71, "y": 0.31},
                                                    {"x": 0.70, "y": 0.20}]}
    ])");
}

Json statements() {
    return Json::parse(R"([
        {"id": 31, "created_at": "1403/05/12 10:24", "customer_statement": "صدای ترمز در سرعت پایین",
         "expert_comment": "لنت جلو بررسی شود"},
        {"id": 30, "created_at": "1403/05/12 10:20", "customer_statement": "چراغ چک موتور روشن است",
         "expert_comment": ""}
    ])");
}

// Three cars in the send queue with the backend out of reach: one the backend refused before,
// two waiting for it to answer.
void queue_three_cars() {
    qputenv("VELMARAN_API_URL", "http://127.0.0.1:9/api");
    Json car = Json::parse(R"({"heram_number": 8812, "vin": "NAAP41FE9KJ123456", "customer_name": "رضا احمدی",
                               "car_defects": []})");
    const long long refused = db::queue_reception(reception_queue::new_client_key(), car, Json::array());
    db::stop_queued(refused, QStringLiteral("شماره هرم تکراری است"));
    car["heram_number"] = nullptr;
    car["vin"] = "NAS611329P1234568";
    car["customer_name"] = "مریم کریمی";
    const long long second = db::queue_reception(reception_queue::new_client_key(), car, Json::array());
    db::note_send_failure(second, QStringLiteral("Connection error: Connection refused"));
    car["vin"] = "NATGBAXX1M7654321";
    car["customer_name"] = "علی رضایی";
    db::queue_reception(reception_queue::new_client_key(), car, Json::array());
}

void fill_reception(Bench& b, ReceptionForm* f) {
    b.type(f->heram_number, "۸۸۱۲");
    b.type(f->vin, "NAAP41FE9KJ123456");
    b.type(f->customer_name, "رضا احمدی");
    b.type(f->mobile, "۰۹۱۲۱۲۳۴۵۶۷");
    b.type(f->delivery_date, "۱۴۰۳۰۵۱۲");
    b.type(f->delivery_time, "۱۴");
    b.type(f->estimated_price, "4,500,000");
    b.type(f->description, "صدای ترمز در سرعت پایین و روشن شدن چراغ چک موتور هنگام سرد بودن موتور");
    f->fuel->setCurrentIndex(2);
    f->age_range->setCurrentIndex(2);
    f->gender->setCurrentIndex(2);
    f->radio_car_campaign->setChecked(true);
    for (const char* key : {"abs", "check_engine", "battery"})
        f->light_checkboxes.value(key)->setChecked(true);
    f->defect_canvas->load_defects_data(strokes());
}

void scroll_to_bottom(QWidget* form) {
    auto* scroll = form->findChild<QScrollArea*>();
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    Bench::settle();
}

QWidget* login(Bench& b) { return b.show(new LoginWindow); }

// The main window on the tab that holds a widget of type T, and that widget.
template <class T>
std::pair<MainWindow*, T*> main_window_on(Bench& b, QSize size = {1280, 860}) {
    auto* w = b.show(new MainWindow(7), size);
    T* tab = w->findChild<T*>();
    if (!tab) throw std::runtime_error("the main window has no such tab");
    w->tab_widget()->setCurrentWidget(tab);
    Bench::settle();
    return {w, tab};
}

// The reception list with its rows, photographed while a registration runs.
MainWindow* reception_list_busy(Bench& b) {
    auto [w, list] = main_window_on<ReceptionList>(b);
    list->set_busy_state(true);
    Bench::settle();
    return w;
}

// The reception list on the desks' screen as a registration of car 235 ended: `status` with the
// screenshot of that `shot` kind, told in the outcome's box.
MainWindow* reception_list_finished(Bench& b, const QString& status, const QString& shot,
                                    const portal::RegistrationDetail& detail) {
    auto [w, list] = main_window_on<ReceptionList>(b, {1366, 768});
    list->on_register_finished(
        status, QStringLiteral("screenshots/reception_235_20270102_091405_%1.png").arg(shot), detail);
    Bench::settle();
    return w;
}

MainWindow* reception_list_batch(Bench& b, bool stopping) {
    auto [w, list] = main_window_on<ReceptionList>(b);
    list->set_busy_state(true);
    list->lbl_batch_progress->setText(
        BatchController::progress_text(3, 12, QStringLiteral("NAAP41FE9KJ123452")));
    list->batch_bar->show();
    if (stopping) {
        list->btn_batch_stop->setEnabled(false);
        list->btn_batch_stop->setText(QStringLiteral("⏳ توقف پس از پایان این خودرو..."));
    }
    Bench::settle();
    return w;
}

// The free customers tab with its rows and the third row selected, as a click leaves it.
std::pair<MainWindow*, FreeCustomersWidget*> free_customers_selected(Bench& b) {
    auto [w, view] = main_window_on<FreeCustomersWidget>(b);
    const QRect cell = view->table->visualRect(view->proxy_model->index(2, 1));
    QTest::mouseClick(view->table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    Bench::settle();
    return {w, view};
}

// The analysis tab with the chassis and mileage typed, as a clerk starts an analysis.
std::pair<MainWindow*, AnalysisTab*> analysis_typed(Bench& b) {
    auto [w, tab] = main_window_on<AnalysisTab>(b);
    b.type(tab->txt_chassis, QString::fromUtf8(testing_support::kHistoryVin));
    b.type(tab->txt_km, QString::fromUtf8(testing_support::kHistoryKm));
    return {w, tab};
}

// The six rated rows of the history fixture's grid at 62000 km.
history::PartStatusRows analysis_rows() {
    std::vector<history::GridRow> grid;
    for (const auto& r : testing_support::history_grid()) {
        grid.push_back({QString::fromStdString(r.reception_code), QString::fromStdString(r.km),
                        QString::fromStdString(r.date), QString::fromStdString(r.logistic_code),
                        QString::fromStdString(r.supplier), QString::fromStdString(r.part_name),
                        QString::fromStdString(r.price), QString::fromStdString(r.quantity),
                        QString::fromStdString(r.warranty)});
    }
    return history::calculate_status(history::extract_part_records(grid), 62000,
                                     QString::fromUtf8(testing_support::kHistoryModel),
                                     QString::fromUtf8(testing_support::kHistoryWarranty));
}

Json signature() {
    return Json::parse(R"([
        {"color": "#1e3a8a", "width": 3, "points": [{"x": 0.12, "y": 0.62}, {"x": 0.18, "y": 0.30}, {"x": 0.24, "y": 0.66},
                                                    {"x": 0.31, "y": 0.36}, {"x": 0.38, "y": 0.60}, {"x": 0.47, "y": 0.42}]},
        {"color": "#1e3a8a", "width": 4, "points": [{"x": 0.50, "y": 0.55}, {"x": 0.62, "y": 0.30}, {"x": 0.70, "y": 0.62},
                                                    {"x": 0.84, "y": 0.40}, {"x": 0.90, "y": 0.52}]},
        {"color": "#1e3a8a", "width": 2, "points": [{"x": 0.10, "y": 0.78}, {"x": 0.92, "y": 0.74}]}
    ])");
}

// A page of the reception sheet as the printer gets it: the PDF the desk writes, rendered by
// poppler's pdftoppm at 100 dpi, shown at its own size.
QWidget* sheet_page(Bench& b, int page, int statement_count) {
    Json r = sample_reception();
    r["created_at"] = "2024-08-10 10:24:00";
    r["car_kilometer"] = 48250;
    r["customer_signature"] = signature().dump();
    std::vector<Json> st;
    const Json two = statements();
    for (int i = 0; i < statement_count; ++i) {
        Json s = two[i % 2];
        s["id"] = i + 1;
        st.push_back(s);
    }
    QTemporaryDir dir;
    const QString pdf = dir.filePath("sheet.pdf");
    QFile f(pdf);
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the sheet");
    f.write(reports::reception_sheet_pdf(r, st, sheet_printing::desk_options()));
    f.close();
    QProcess p;
    p.start("pdftoppm", {"-r", "100", "-png", "-singlefile", "-f", QString::number(page), "-l",
                         QString::number(page), pdf, dir.filePath("page")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        throw std::runtime_error("pdftoppm failed (poppler-utils)");
    auto* label = new QLabel;
    const QPixmap picture(dir.filePath("page.png"));
    label->setPixmap(picture);
    return b.show(label, picture.size());
}

// A batch's outcomes, one car of each kind: registered, uncertain (no answer after the final
// submit), refused, no chassis number, not tried, and two another desk had registered or left
// uncertain after the list was read.
QList<portal::BatchItemResult> batch_results() {
    return {{Json(100),
             QStringLiteral("NAAP41FE9KJ123450"),
             QStringLiteral("علی رضایی"),
             QStringLiteral("SUCCESS"),
             std::nullopt,
             QStringLiteral("1234567"),
             {}},
            {Json(101),
             QStringLiteral("NAAP41FE9KJ123451"),
             QStringLiteral("مریم احمدی"),
             QStringLiteral("FAILED_NO_ALERT"),
             QStringLiteral("screenshots/y.png"),
             {},
             portal::UNCERTAIN_MESSAGE,
             true},
            {Json(102),
             QStringLiteral("NAAP41FE9KJ123452"),
             QStringLiteral("حسین کریمی"),
             QStringLiteral("FAILED"),
             QStringLiteral("screenshots/x.png"),
             {},
             QStringLiteral("شماره شاسی قبلاً پذیرش شده است")},
            {Json(103),
             QStringLiteral("NAAP41FE9KJ123453"),
             QStringLiteral("سارا محمدی"),
             QStringLiteral("EMPTY_VIN"),
             std::nullopt,
             {},
             {}},
            {Json(104),
             QStringLiteral("NAAP41FE9KJ123454"),
             QStringLiteral("رضا حسینی"),
             QStringLiteral("NOT_TRIED"),
             std::nullopt,
             {},
             {}},
            // Registered, or left uncertain, by another desk after the list was read.
            {Json(105),
             QStringLiteral("NAAP41FE9KJ123455"),
             QStringLiteral("نرگس امینی"),
             portal::ALREADY_REGISTERED,
             std::nullopt,
             QStringLiteral("TRK-8812"),
             {}},
            {Json(106),
             QStringLiteral("NAAP41FE9KJ123456"),
             QStringLiteral("بهرام صادقی"),
             portal::UNCERTAIN_STATUS,
             std::nullopt,
             {},
             portal::UNCERTAIN_MESSAGE,
             true}};
}

}  // namespace

void install_backend(testing_support::FakeServer& server) {
    server.set_reply("/api/login.php", CannedReply::json(R"({"status": "ok", "user_id": 7, "role": "operator",
                                                             "brand_code": "mvm"})"));
    server.set_reply("/api/save_reception.php",
                     CannedReply::json(R"({"status": "success", "message": "ok", "heram_number": 4521})"));
    server.set_reply("/api/update_reception.php",
                     CannedReply::json(R"({"status": "success", "message": "ویرایش با موفقیت انجام شد"})"));
    Json st = {{"status", "success"}, {"data", statements()}};
    server.set_reply("/api/get_statements.php", CannedReply::json(st.dump()));
    server.set_reply("/api/free_customer_get_statements.php", CannedReply::json(st.dump()));
    Json receptions = Json::array();
    const char* owners[] = {"رضا احمدی",   "سارا محمدی", "امیر حسینی",  "نگار رضایی",
                            "کامران نوری", "لیلا کریمی", "بهرام صادقی", "مینا جعفری"};
    const char* repairs[] = {"تعمیرات معمولی", "تعمیرات موتور", "تعمیرات گیربکس"};
    for (int i = 0; i < 8; ++i) {
        Json r = sample_reception();
        r["id"] = 240 - i;
        r["heram_number"] = std::to_string(8812 - i);
        r["vin"] = "NAS411100G12345" + std::to_string(10 + i);
        r["customer_name"] = owners[i];
        r["mobile"] = "0912123456" + std::to_string(i);
        r["repair_type"] = repairs[i % 3];
        r["car_kilometer"] = 18000 + 4100 * i;
        r["created_at"] = "2024-08-" + std::to_string(20 - i) + " 09:1" + std::to_string(i) + ":05";
        if (i == 1) {
            r["portal_status"] = "success";
            r["tracking_code"] = "1234567";
        }
        if (i == 3) {
            r["portal_status"] = "failed";
            r["error_message"] = "شماره شاسی قبلاً پذیرش شده است";
        }
        if (i == 5) {
            r["portal_status"] = "uncertain";
            r["error_message"] = portal::UNCERTAIN_MESSAGE.toStdString();
            r["updated_at"] = "2027-01-02 09:14:05";
        }
        receptions.push_back(r);
    }
    server.set_reply("/api/get_receptions.php",
                     CannedReply::json(Json({{"status", "success"}, {"data", receptions}}).dump()));
    Json rows = Json::array();
    const char* names[] = {"مریم کریمی", "علی رضایی", "حسین محمدی", "زهرا موسوی", "محمد حسینی", "فاطمه نوری"};
    for (int i = 0; i < 6; ++i) {
        rows.push_back(
            {{"id", 101 + i},
             {"vin", "NAAP41FE9KJ12345" + std::to_string(i)},
             {"customer_name", names[i]},
             {"mobile", "0912000100" + std::to_string(i)},
             {"fuel_type", 25 * (i % 4 + 1)},
             {"car_kilometer", 12500 + 7300 * i},
             {"created_at", "2027-01-0" + std::to_string(i + 1) + " 09:1" + std::to_string(i) + ":05"}});
    }
    rows[0]["portal_status"] = "success";
    rows[0]["tracking_code"] = "FC-7781";
    server.set_reply("/api/free_customer_list.php",
                     CannedReply::json(Json({{"status", "success"}, {"data", rows}}).dump()));
    Json one = {{"status", "success"}, {"data", sample_free_customer()}};
    server.set_reply("/api/free_customer_get.php", CannedReply::json(one.dump()));
    server.set_reply("/api/free_customer_update.php",
                     CannedReply::json(R"({"status": "success", "message": "ذخیره شد"})"));
}

Json sample_reception() {
    Json r = Json::parse(R"({"id": 42, "heram_number": "8812", "vin": "NAS411100G1234567",
        "customer_name": "رضا احمدی", "mobile": "09121234567", "fuel_level": "50", "wheel_condition": 75,
        "service_type": "اولیه", "car_type": "کمپین", "delivery_date": "1403/05/20", "delivery_time": "14",
        "estimated_price": 2500000, "appointment_type": "تلفنی", "repair_type": "تعمیرات موتور",
        "gender": "مرد", "education": "لیسانس", "age_range": "۳۰ تا ۴۰", "description": "صدای موتور هنگام سرد بودن",
        "belt": 1, "abs": 1, "check_engine": 1})");
    r["car_defects"] = strokes().dump();
    return r;
}

Json sample_free_customer() {
    Json r = Json::parse(R"({"id": 7, "heram_number": "5521", "vin": "NAAP41FE9KJ123450",
        "customer_name": "مریم کریمی", "mobile": "09120001000", "fuel_level": 75, "wheel_condition": 50,
        "car_type": "تصادفی", "delivery_date": "1403/06/02", "delivery_time": "10", "estimated_price": "12500000",
        "repair_type": "تعمیرات گیربکس", "appointment_type": "اینترنتی", "gender": "زن",
        "education": "لیسانس", "age_range": "۲۰ تا ۳۰", "light_airbag": 1, "light_tpms": 1})");
    r["car_defects"] = strokes();
    return r;
}

const std::vector<Entry>& entries() {
    static const std::vector<Entry> list = {
        // ---- log-in --------------------------------------------------------------------------
        {"01-login-empty", login},
        {"02-login-filled",
         [](Bench& b) -> QWidget* {
             auto* w = b.show(new LoginWindow);
             b.type(w->username_field(), "desk");
             b.type(w->password_field(), "secret");
             return w;
         }},
        {"03-login-warning",
         [](Bench& b) -> QWidget* {
             auto* w = b.show(new LoginWindow);
             b.click(w->login_button());
             return w;
         }},
        {"04-login-refused",
         [](Bench& b) -> QWidget* {
             b.server.set_reply(
                 "/api/login.php",
                 CannedReply::json(R"({"status": "error", "message": "رمز عبور اشتباه است"})"));
             auto* w = b.show(new LoginWindow);
             b.type(w->username_field(), "desk");
             b.type(w->password_field(), "wrong");
             b.click(w->login_button());
             return w;
         }},
        {"05-login-no-connection",
         [](Bench& b) -> QWidget* {
             qputenv("VELMARAN_API_URL", "http://127.0.0.1:9/api");  // nothing listens there
             auto* w = b.show(new LoginWindow);
             b.type(w->username_field(), "desk");
             b.type(w->password_field(), "secret");
             b.click(w->login_button());
             return w;
         }},
        {"06-login-busy",
         [](Bench& b) -> QWidget* {
             CannedReply slow = CannedReply::json(R"({"status": "error", "message": "-"})");
             slow.delay_ms = 1200;
             b.server.set_reply("/api/login.php", slow);
             auto* w = b.show(new LoginWindow);
             b.type(w->username_field(), "desk");
             b.type(w->password_field(), "secret");
             b.while_busy(w, [&] { b.click(w->login_button()); });
             b.recorder.clear();
             return w;
         }},
        // ---- main window ---------------------------------------------------------------------
        {"10-main-window-reception-form",
         [](Bench& b) -> QWidget* {
             return b.show(new MainWindow(7), {1280, 860});
         }},
        {"11-main-window-free-customers",
         [](Bench& b) -> QWidget* { return main_window_on<FreeCustomersWidget>(b).first; }},
        {"12-main-window-reception-list",
         [](Bench& b) -> QWidget* { return main_window_on<ReceptionList>(b).first; }},
        {"12b-reception-list-portal-states-1366",
         [](Bench& b) -> QWidget* {
             // Registered (muted), failed (amber), uncertain (bright amber, "❓ بررسی در سایت").
             return main_window_on<ReceptionList>(b, {1366, 768}).first;
         }},
        {"11b-free-customers-registered-selected-1366",
         [](Bench& b) -> QWidget* {
             auto [w, view] = main_window_on<FreeCustomersWidget>(b, {1366, 768});
             const QRect cell = view->table->visualRect(view->proxy_model->index(0, 1));
             QTest::mouseClick(view->table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
             Bench::settle();
             return w;
         }},
        {"12a-reception-list-small-screen-name-tooltip",
         [](Bench& b) -> QWidget* {
             // The window on a 1366 x 768 screen: 70 % by 80 % of it. The chassis number stays
             // whole; the name column takes what is left, and the pointer resting on a name it
             // cannot show on one line shows the whole name.
             auto [w, list] = main_window_on<ReceptionList>(b, {956, 614});
             const QPoint at =
                 list->table->visualRect(list->proxy->index(1, ReceptionTableModel::COL_CUSTOMER)).center();
             QHelpEvent help(QEvent::ToolTip, at, list->table->viewport()->mapToGlobal(at));
             QApplication::sendEvent(list->table->viewport(), &help);
             Bench::settle();
             return w;
         }},
        {"13-reception-list-empty",
         [](Bench& b) -> QWidget* {
             b.server.set_reply("/api/get_receptions.php",
                                CannedReply::json(R"({"status": "success", "data": []})"));
             return main_window_on<ReceptionList>(b).first;
         }},
        {"12b-reception-list-offline-banner-1366",
         [](Bench& b) -> QWidget* {
             // The backend stops answering: the rows shown stay, the banner says they are old.
             auto [w, list] = main_window_on<ReceptionList>(b, {1366, 768});
             qputenv("VELMARAN_API_URL", "http://127.0.0.1:9/api");  // nothing listens there
             b.click(list->btn_refresh);
             return w;
         }},
        {"12c-reception-list-search-1366",
         [](Bench& b) -> QWidget* {
             auto [w, list] = main_window_on<ReceptionList>(b, {1366, 768});
             b.type(list->search, QStringLiteral("۱۲۳۴۵۲"));
             // The rows the backend's search answers with, asked once the typing has paused.
             if (!QTest::qWaitFor([list] { return !list->search_timer->isActive(); }, 5000))
                 throw std::runtime_error("the search never reached the backend");
             Bench::settle();
             return w;
         }},
        {"14b-reception-list-uncertain-ending-box-1366",
         [](Bench& b) -> QWidget* {
             // The page closed after the final submit: the car may be registered.
             portal::RegistrationDetail detail;
             detail.uncertain = true;
             return reception_list_finished(b, QStringLiteral("FAILED_PAGE_CLOSED"), QStringLiteral("error"),
                                            detail);
         }},
        {"14b2-reception-list-uncertain-answer-box-1366",
         [](Bench& b) -> QWidget* {
             // The portal's answer says it already has the car: the car may be registered, and
             // the box does not say that the portal refused it.
             portal::RegistrationDetail detail;
             detail.uncertain = true;
             detail.portal_text = QStringLiteral("شماره شاسی قبلاً پذیرش شده است خطا");
             return reception_list_finished(b, QStringLiteral("FAILED"), QStringLiteral("failure_alert"),
                                            detail);
         }},
        {"14c-reception-list-refusal-box-1366",
         [](Bench& b) -> QWidget* {
             // The portal refused the car: its own words under the sentence.
             portal::RegistrationDetail detail;
             detail.portal_text =
                 QStringLiteral("شماره شاسی در سامانه فعال نیست؛ با واحد گارانتی تماس بگیرید");
             detail.message = detail.portal_text;
             return reception_list_finished(b, QStringLiteral("FAILED"), QStringLiteral("failure_alert"),
                                            detail);
         }},
        {"14-reception-list-busy", [](Bench& b) -> QWidget* { return reception_list_busy(b); }},
        {"14a-reception-list-captcha-countdown-1366",
         [](Bench& b) -> QWidget* {
             // A registration's log-in waits for the person at the captcha.
             auto [w, list] = main_window_on<ReceptionList>(b, {1366, 768});
             list->set_busy_state(true);
             list->captcha->set_seconds_left(97);
             Bench::settle();
             return w;
         }},
        {"15-reception-list-batch-progress",
         [](Bench& b) -> QWidget* { return reception_list_batch(b, false); }},
        {"16-reception-list-batch-stopping",
         [](Bench& b) -> QWidget* { return reception_list_batch(b, true); }},
        {"17-batch-result",
         [](Bench& b) -> QWidget* {
             // Registered, refused and not tried.
             const QList<portal::BatchItemResult> all = batch_results();
             return b.show(new BatchResultDialog({all[0], all[2], all[4]}), {960, 520});
         }},
        {"17a-batch-result-sentences-1366",
         [](Bench& b) -> QWidget* {
             // Every car's outcome as a Persian sentence, the word where the pointer rests.
             return b.show(new BatchResultDialog(batch_results()), {1366, 768});
         }},
        {"18-free-customers-empty",
         [](Bench& b) -> QWidget* {
             b.server.set_reply("/api/free_customer_list.php",
                                CannedReply::json(R"({"status": "success", "data": []})"));
             return main_window_on<FreeCustomersWidget>(b).first;
         }},
        {"19-free-customers-row-selected",
         [](Bench& b) -> QWidget* { return free_customers_selected(b).first; }},
        {"19a-free-customers-search-with-count",
         [](Bench& b) -> QWidget* {
             auto [w, view] = main_window_on<FreeCustomersWidget>(b);
             b.type(view->txt_search, QStringLiteral("مریم"));
             Bench::settle();
             return w;
         }},
        {"19b1-free-customers-uncertain-ending-box-1366",
         [](Bench& b) -> QWidget* {
             // The portal said it already has the chassis: the file may be registered.
             auto [w, view] = main_window_on<FreeCustomersWidget>(b, {1366, 768});
             portal::RegistrationDetail detail;
             detail.uncertain = true;
             detail.portal_text = QStringLiteral("شماره شاسی قبلاً پذیرش شده است خطا");
             QMetaObject::invokeMethod(
                 view, "_on_register_finished", Qt::DirectConnection,
                 Q_ARG(QString, QStringLiteral("FAILED: شماره شاسی قبلاً پذیرش شده است خطا")),
                 Q_ARG(QString, QString()), Q_ARG(portal::RegistrationDetail, detail));
             return w;
         }},
        {"19b-free-customers-registration-running",
         [](Bench& b) -> QWidget* {
             auto [w, view] = free_customers_selected(b);
             view->btn_submit_site->setEnabled(false);
             view->btn_submit_site->setText(QStringLiteral("⏳ در حال ثبت در سایت..."));
             Bench::settle();
             return w;
         }},
        // ---- parts-history analysis ----------------------------------------------------------
        {"19c-analysis-empty", [](Bench& b) -> QWidget* { return main_window_on<AnalysisTab>(b).first; }},
        {"19d-analysis-six-rows",
         [](Bench& b) -> QWidget* {
             auto [w, tab] = analysis_typed(b);
             tab->update_analysis_results(analysis_rows());
             Bench::settle();
             return w;
         }},
        {"19e-analysis-running",
         [](Bench& b) -> QWidget* {
             auto [w, tab] = analysis_typed(b);
             tab->btn_analyze->setEnabled(false);
             tab->update_status(
                 QStringLiteral("⚠️ لطفاً کپچا را در مرورگر وارد کنید. ۱۲۰ ثانیه فرصت "
                                "دارید."));
             Bench::settle();
             return w;
         }},
        {"19f-analysis-error",
         [](Bench& b) -> QWidget* {
             auto [w, tab] = analysis_typed(b);
             tab->analysis_error(
                 QStringLiteral("خطا در پروسه دریافت سوابق:\nهیچ قطعه هدفی برای این شماره شاسی پیدا نشد."));
             Bench::settle();
             return w;
         }},
        {"19g-analysis-captcha-backend-offline-1366",
         [](Bench& b) -> QWidget* {
             // The analysis waits at the captcha; the backend did not answer for the robot
             // account, so the person types everything.
             auto [w, tab] = main_window_on<AnalysisTab>(b, {1366, 768});
             tab->txt_chassis->setText(QStringLiteral("NAAP41FE9KJ123456"));
             tab->txt_km->setText(QStringLiteral("62000"));
             tab->btn_analyze->setEnabled(false);
             tab->update_status(
                 QStringLiteral("⚠️ لطفاً کپچا را در مرورگر وارد کنید. ۱۲۰ ثانیه فرصت "
                                "دارید."));
             tab->banner->set_failed(true);
             tab->captcha->set_seconds_left(104);
             Bench::settle();
             return w;
         }},
        // ---- reception form ------------------------------------------------------------------
        {"20-reception-form-empty",
         [](Bench& b) -> QWidget* {
             return b.show(new ReceptionForm, {1180, 1000});
         }},
        {"21-reception-form-filled",
         [](Bench& b) -> QWidget* {
             auto* f = b.show(new ReceptionForm, {1180, 1000});
             fill_reception(b, f);
             f->btn_save->setFocus(Qt::TabFocusReason);
             return f;
         }},
        {"22-reception-form-scrolled-to-the-foot",
         [](Bench& b) -> QWidget* {
             auto* f = b.show(new ReceptionForm, {1180, 640});
             fill_reception(b, f);
             scroll_to_bottom(f);
             return f;
         }},
        {"23-reception-form-warning-shows-its-field",
         [](Bench& b) -> QWidget* {
             auto* f = b.show(new ReceptionForm, {1180, 640});
             scroll_to_bottom(f);
             b.click(f->btn_save);  // no VIN: the warning, and the form scrolls back to the field
             return f;
         }},
        {"24-reception-form-unreadable-date",
         [](Bench& b) -> QWidget* {
             auto* f = b.show(new ReceptionForm, {1180, 640});
             b.type(f->vin, "NAAP41FE9KJ123456");
             b.type(f->customer_name, "رضا احمدی");
             b.type(f->delivery_date, "१४०३०५१२");
             scroll_to_bottom(f);
             b.click(f->btn_save);
             return f;
         }},
        {"25-reception-form-saved",
         [](Bench& b) -> QWidget* {
             auto* f = b.show(new ReceptionForm, {1180, 1000});
             fill_reception(b, f);
             b.click(f->btn_save);
             return f;
         }},
        {"25a-reception-form-after-a-save-1366",
         [](Bench& b) -> QWidget* {
             // The next car starts on a clean sheet: every field, light and the drawing cleared.
             auto* f = b.show(new ReceptionForm, {1366, 768});
             fill_reception(b, f);
             b.type(f->car_kilometer, "۱۸۵۰۰");
             b.click(f->btn_save);
             b.recorder.clear();
             return f;
         }},
        {"25f-reception-form-print-offer-after-a-save-1366",
         [](Bench& b) -> QWidget* {
             // At the foot of the emptied form: the sheet of the car just saved, for its customer
             // to sign.
             auto* f = b.show(new ReceptionForm, {1366, 768});
             fill_reception(b, f);
             b.click(f->btn_save);
             b.recorder.clear();
             scroll_to_bottom(f);
             return f;
         }},
        {"25b-reception-form-vin-question-1366",
         [](Bench& b) -> QWidget* {
             auto* f = b.show(new ReceptionForm, {1366, 768});
             fill_reception(b, f);
             f->vin->clear();
             b.type(f->vin, "naap41fe9kj12");
             scroll_to_bottom(f);
             b.click(f->btn_save);
             return f;
         }},
        {"25c-reception-form-odometer-1366",
         [](Bench& b) -> QWidget* {
             auto* f = b.show(new ReceptionForm, {1366, 768});
             fill_reception(b, f);
             b.type(f->car_kilometer, "۱۸۵۰۰");
             f->car_kilometer->setFocus();
             return f;
         }},
        {"25d-reception-form-date-not-in-the-calendar-1366",
         [](Bench& b) -> QWidget* {
             auto* f = b.show(new ReceptionForm, {1366, 768});
             fill_reception(b, f);
             f->delivery_date->clear();
             b.type(f->delivery_date, "14021230");
             b.click(f->btn_save);
             return f;
         }},
        {"25e-reception-form-description-near-its-limit-1366",
         [](Bench& b) -> QWidget* {
             auto* f = b.show(new ReceptionForm, {1366, 768});
             fill_reception(b, f);
             f->description->setPlainText(QString(7600, QChar(0x0628)));
             Bench::settle();
             return f;
         }},
        {"26-reception-form-backend-refused",
         [](Bench& b) -> QWidget* {
             b.server.set_reply(
                 "/api/save_reception.php",
                 CannedReply::json(R"({"status": "error", "message": "شماره شاسی تکراری است"})"));
             auto* f = b.show(new ReceptionForm, {1180, 1000});
             fill_reception(b, f);
             b.click(f->btn_save);
             return f;
         }},
        {"27-reception-form-no-connection",
         [](Bench& b) -> QWidget* {
             qputenv("VELMARAN_API_URL", "http://127.0.0.1:9/api");
             auto* f = b.show(new ReceptionForm, {1180, 1000});
             fill_reception(b, f);
             b.click(f->btn_save);
             return f;
         }},
        {"28-reception-form-age-list-open",
         [](Bench& b) -> QWidget* {
             auto* f = b.show(new ReceptionForm, {1180, 1000});
             f->age_range->setCurrentIndex(2);
             b.open_popup(f->age_range);
             return f;
         }},
        {"29-reception-form-pen-width-list-open",
         [](Bench& b) -> QWidget* {
             auto* f = b.show(new ReceptionForm, {1180, 1000});
             f->defect_canvas->load_defects_data(strokes());
             b.open_popup(f->defects.cmb_pen_width);
             return f;
         }},
        {"30-reception-form-edit-dialog",
         [](Bench& b) -> QWidget* {
             auto* d = new QDialog;
             d->setWindowTitle(QStringLiteral("ویرایش پذیرش"));
             auto* layout = new QVBoxLayout(d);
             layout->setContentsMargins(0, 0, 0, 0);
             layout->addWidget(new ReceptionForm(sample_reception(), d));
             screen_fit::fit_dialog(d, QSize(920, 680));
             return b.show(d, {1180, 1000});
         }},
        {"31-reception-form-with-signature",
         [](Bench& b) -> QWidget* {
             auto* d = new QDialog;
             d->setWindowTitle(QStringLiteral("ویرایش پذیرش"));
             auto* layout = new QVBoxLayout(d);
             layout->setContentsMargins(0, 0, 0, 0);
             Json r = sample_reception();
             r["customer_signature"] = signature().dump();
             auto* f = new ReceptionForm(r, d);
             layout->addWidget(f);
             screen_fit::fit_dialog(d, QSize(920, 680));
             b.show(d, {1366, 768});
             scroll_to_bottom(f);
             return d;
         }},
        {"32-reception-form-print-dialog",
         [](Bench& b) -> QWidget* {
             auto* f = b.show(new ReceptionForm(sample_reception()), {1366, 768});
             scroll_to_bottom(f);
             b.click(f->btn_print);
             return f;
         }},
        // ---- the reception sheet ------------------------------------------------------------
        {"35-reception-sheet-page-1", [](Bench& b) -> QWidget* { return sheet_page(b, 1, 2); }, false},
        {"36-reception-sheet-long-page-1", [](Bench& b) -> QWidget* { return sheet_page(b, 1, 30); }, false},
        {"37-reception-sheet-long-page-2", [](Bench& b) -> QWidget* { return sheet_page(b, 2, 30); }, false},
        // ---- free customers ------------------------------------------------------------------
        {"40-free-customers-list",
         [](Bench& b) -> QWidget* {
             auto* w = b.show(new FreeCustomersWidget(b.free_api()), {1180, 700});
             w->refresh();
             Bench::settle();
             return w;
         }},
        {"40a-free-customers-offline-banner-1366",
         [](Bench& b) -> QWidget* {
             auto* w = b.show(new FreeCustomersWidget(b.free_api()), {1366, 768});
             w->refresh();
             b.server.set_reply("/api/free_customer_list.php", CannedReply::json("<html>down</html>", 502));
             b.click(w->btn_refresh);
             return w;
         }},
        {"40b-free-customers-captcha-countdown-1366",
         [](Bench& b) -> QWidget* {
             auto* w = b.show(new FreeCustomersWidget(b.free_api()), {1366, 768});
             w->refresh();
             w->btn_submit_site->setEnabled(false);
             w->btn_submit_site->setText(QStringLiteral("⏳ در حال ثبت در سایت..."));
             w->captcha->set_seconds_left(283);
             Bench::settle();
             return w;
         }},
        {"41-free-customers-nothing-selected",
         [](Bench& b) -> QWidget* {
             auto* w = b.show(new FreeCustomersWidget(b.free_api()), {1180, 700});
             w->refresh();
             b.click(w->btn_edit_customer);
             return w;
         }},
        {"42-free-customer-edit-form",
         [](Bench& b) -> QWidget* {
             return b.show(new FreeCustomerEditForm(sample_free_customer(), nullptr, b.free_api()));
         }},
        {"43-free-customer-edit-form-hour-out-of-range",
         [](Bench& b) -> QWidget* {
             auto* f = b.show(new FreeCustomerEditForm(sample_free_customer(), nullptr, b.free_api()));
             f->txt_delivery_time->clear();
             b.type(f->txt_delivery_time, "25");
             scroll_to_bottom(f);
             b.click(f->btn_save);
             return f;
         }},
        {"44-free-customer-edit-form-save-failed",
         [](Bench& b) -> QWidget* {
             b.server.set_reply("/api/free_customer_update.php",
                                CannedReply::json(R"({"status": "error", "message": "پرونده قفل است"})"));
             auto* f = b.show(new FreeCustomerEditForm(sample_free_customer(), nullptr, b.free_api()));
             b.click(f->btn_save);
             return f;
         }},
        {"46-free-customer-new-form",
         [](Bench& b) -> QWidget* {
             return b.show(FreeCustomerEditForm::for_new_customer(nullptr, b.free_api()).release(),
                           {1366, 768});
         }},
        {"45-free-customer-statements",
         [](Bench& b) -> QWidget* {
             return b.show(new FreeCustomerStatementsDialog(7, QStringLiteral("مریم کریمی"), b.free_api()));
         }},
        {"45a-free-customer-statements-offline",
         [](Bench& b) -> QWidget* {
             b.server.set_reply("/api/free_customer_get_statements.php",
                                CannedReply::json("<html>down</html>", 502));
             return b.show(new FreeCustomerStatementsDialog(7, QStringLiteral("مریم کریمی"), b.free_api()));
         }},
        // ---- the send queue: cars kept on this computer while the backend was down ------------
        {"13-main-window-send-queue-badge",
         [](Bench& b) -> QWidget* {
             queue_three_cars();
             auto* w = b.show(new MainWindow(7), {1280, 860});
             Bench::settle();
             b.recorder.clear();
             return w;
         }},
        {"13a-send-queue-list",
         [](Bench& b) -> QWidget* {
             queue_three_cars();
             auto* w = b.show(new MainWindow(7), {1280, 860});
             auto* d = b.show(new SendQueueDialog(w->send_queue()));
             const QRect cell = d->table->visualRect(d->table->model()->index(0, 0));
             QTest::mouseClick(d->table->viewport(), Qt::LeftButton, {}, cell.center());
             Bench::settle();
             b.recorder.clear();
             return d;
         }},
        // ---- reception statements ------------------------------------------------------------
        {"50-reception-statements", [](Bench& b) -> QWidget* { return b.show(new StatementsDialog(42)); }},
        {"50a-reception-statements-offline",
         [](Bench& b) -> QWidget* {
             // The backend does not answer: the dialog says the statements could not be read.
             qputenv("VELMARAN_API_URL", "http://127.0.0.1:9/api");  // nothing listens there
             return b.show(new StatementsDialog(42));
         }},
        // ---- the boxes of the seam on their own ----------------------------------------------
        {"90-box-question",
         [](Bench& b) -> QWidget* {
             auto* w = b.show(new ReceptionForm, {900, 500});
             messages::question(w, QStringLiteral("تایید"), QStringLiteral("این پذیرش در سامانه ثبت شود؟"));
             return w;
         }},
        {"91-box-input",
         [](Bench& b) -> QWidget* {
             auto* w = b.show(new ReceptionForm, {900, 500});
             bool ok = false;
             messages::get_text(w, QStringLiteral("ویرایش سریع کیلومتر"),
                                QStringLiteral("کیلومتر جدید برای «مریم کریمی» را وارد کنید:"), QString(),
                                &ok);
             return w;
         }},
    };
    return list;
}

}  // namespace gallery
