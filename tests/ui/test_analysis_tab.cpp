// The parts-history tab as the clerk uses it: typing a chassis number and a mileage, pressing
// the button, and reading the status line, the info card and the coloured table. Runs go
// through the real analyzer in real Chromium under Xvfb against the portal replica; the
// robot account comes from a real test backend.

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QtTest>

#include "core/text.h"
#include "services/api_client.h"
#include "support/chrome_child.h"
#include "support/fake_server.h"
#include "support/history_fixture.h"
#include "support/portal_replica.h"
#include "support/typing.h"
#include "ui/analysis/analysis_tab.h"
#include "ui/robot/robot_guard.h"
#include "ui/shell/main_window.h"
#include "ui/shell/messages.h"
#include "ui/widgets/captcha_countdown.h"
#include "ui/widgets/offline_banner.h"

using testing_support::CannedReply;
using testing_support::FakeServer;
using testing_support::PortalReplica;
using testing_support::our_chrome_processes;

namespace {

const QString kTitle = QStringLiteral("خطا");
const QString kBadInput = QStringLiteral("لطفاً شماره شاسی و کیلومتر صحیح را وارد کنید.");
const QString kDone = QStringLiteral("تحلیل سوابق با موفقیت انجام شد.");
const QString kFailed = QStringLiteral("خطا در تحلیل");
const QString kCaptcha = QStringLiteral("⚠️ لطفاً کپچا را در مرورگر وارد کنید. ۱۲۰ ثانیه فرصت دارید.");
// The person's seconds left, in Persian digits, at most the 120 s of the analysis's log-in.
const QRegularExpression kCountdown(
    QStringLiteral("^⌨️ کد امنیتی را در پنجره مرورگر وارد کنید — (۱۲۰|۱[۰۱][۰-۹]|[۱-۹]?[۰-۹]) ثانیه باقی "
                   "است$"));
const QColor kRed("#f87171");
const QColor kGreen("#34d399");

QString cell(const QTableWidget* t, int row, int column) {
    const QTableWidgetItem* item = t->item(row, column);
    return item ? item->text() : QStringLiteral("<no item>");
}

// A base address where nobody listens: a run fails at its first page, quickly.
QString refusing_portal() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost)) return {};
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

void type_and_press(AnalysisTab& tab, const QString& chassis, const QString& km) {
    tab.txt_chassis->clear();
    tab.txt_km->clear();
    testing_support::type_text(tab.txt_chassis, chassis);
    testing_support::type_text(tab.txt_km, km);
    QTest::mouseClick(tab.btn_analyze, Qt::LeftButton);
}

}  // namespace

class TestAnalysisTab : public QObject {
    Q_OBJECT
    PortalReplica replica;
    FakeServer backend;
    QTemporaryDir work_;
    QString cwd_;

    QString state_file() const { return work_.filePath("browser_state.json"); }

    // Waits for the tab's run to end: the button comes back and the worker is gone.
    static bool run_ended(AnalysisTab& tab) {
        return tab.btn_analyze->isEnabled() && !tab.analyzer_worker;
    }

private slots:
    void initTestCase() {
        cwd_ = QDir::currentPath();
        QDir::setCurrent(work_.path());
        qputenv("VELMARAN_API_URL", backend.base_url("/api").toUtf8());
        backend.set_reply("/api/get_robot_config.php",
                          CannedReply::json(R"({"status": "success", "data": {"site_username": "robot", "site_password": "secret"}})"));
        backend.set_reply("/api/get_receptions.php", CannedReply::json(R"({"status": "success", "data": []})"));
        api::set_current_user(7, "operator", "mvm", "clerk");
    }
    void cleanupTestCase() {
        api::clear_current_user();
        QDir::setCurrent(cwd_);
    }
    void init() {
        qputenv("VELMARAN_API_URL", backend.base_url("/api").toUtf8());
        qputenv("VELMARAN_PORTAL_URL", replica.base_url().toUtf8());
        replica.set_captcha_stand_in("x7k2");
        replica.set_history(testing_support::kHistoryModel, testing_support::kHistoryWarranty,
                            testing_support::history_grid());
    }
    void cleanup() { QVERIFY2(our_chrome_processes().isEmpty(), qPrintable(our_chrome_processes().join("\n"))); }

    void the_look() {
        AnalysisTab tab(nullptr);
        QCOMPARE(tab.lbl_status->text(), QStringLiteral("آماده..."));
        QCOMPARE(tab.lbl_car_model_display->text(), QStringLiteral("-"));
        QCOMPARE(tab.lbl_warranty_display->text(), QStringLiteral("-"));
        QCOMPARE(tab.btn_analyze->objectName(), QStringLiteral("btn_analyze"));
        QCOMPARE(tab.btn_analyze->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(tab.txt_chassis->placeholderText(), QStringLiteral("شماره شاسی (مثال: NATG...)"));
        QCOMPARE(tab.txt_km->placeholderText(), QStringLiteral("کیلومتر فعلی"));
        QCOMPARE(tab.table_results->rowCount(), 0);
        QCOMPARE(tab.table_results->columnCount(), 7);
        QStringList headers;
        for (int c = 0; c < 7; ++c) headers << tab.table_results->horizontalHeaderItem(c)->text();
        QCOMPARE(headers, (QStringList{"نام قطعه", "نوع خودرو", "شروع گارانتی", "تاریخ تعویض", "کیلومتر تعویض",
                                       "کیلومتر باقی‌مانده", "وضعیت"}));
        QVERIFY(!tab.table_results->verticalHeader()->isVisible());
        QVERIFY(tab.table_results->alternatingRowColors());
    }

    // What the clerk may type as the mileage. A refused input starts nothing; an accepted one
    // starts a run (here against a portal nobody answers, which ends in the error state).
    void the_mileage_rule_data() {
        QTest::addColumn<QString>("chassis");
        QTest::addColumn<QString>("km");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("latin digits, blanks around") << "NAAP41FE9KJ123456" << " 62000 " << true;
        QTest::newRow("persian digits") << "NAAP41FE9KJ123456" << "۶۲۰۰۰" << true;
        QTest::newRow("arabic-indic digits") << "NAAP41FE9KJ123456" << "٦٢٠٠٠" << true;
        QTest::newRow("thousands comma") << "NAAP41FE9KJ123456" << "62,000" << false;
        QTest::newRow("arabic thousands separator") << "NAAP41FE9KJ123456" << "۶۲٬۰۰۰" << false;
        QTest::newRow("blank between groups") << "NAAP41FE9KJ123456" << "62 000" << false;
        QTest::newRow("letters") << "NAAP41FE9KJ123456" << "62000km" << false;
        QTest::newRow("fraction") << "NAAP41FE9KJ123456" << "62000.5" << false;
        QTest::newRow("no mileage") << "NAAP41FE9KJ123456" << "" << false;
        QTest::newRow("no chassis") << "" << "62000" << false;
        QTest::newRow("blank chassis") << "   " << "62000" << false;
    }
    void the_mileage_rule() {
        QFETCH(QString, chassis);
        QFETCH(QString, km);
        QFETCH(bool, accepted);
        const QString portal = refusing_portal();
        QVERIFY(!portal.isEmpty());
        qputenv("VELMARAN_PORTAL_URL", portal.toUtf8());
        messages::Recorder rec;
        AnalysisTab tab(nullptr);
        type_and_press(tab, chassis, km);
        if (!accepted) {
            QCOMPARE(rec.count(), 1);
            QCOMPARE(rec.last().kind, messages::Kind::Warning);
            QCOMPARE(rec.last().title, kTitle);
            QCOMPARE(rec.last().text, kBadInput);
            QVERIFY(tab.btn_analyze->isEnabled());
            QVERIFY(!tab.analyzer_worker);
            QCOMPARE(tab.lbl_status->text(), QStringLiteral("آماده..."));
            return;
        }
        QCOMPARE(rec.count(), 0);
        QVERIFY(!tab.btn_analyze->isEnabled());
        QVERIFY(tab.analyzer_worker);
        QCOMPARE(tab.analyzer_worker->chassis, chassis.trimmed());
        QCOMPARE(tab.analyzer_worker->current_km, qint64(62000));
        QTRY_VERIFY_WITH_TIMEOUT(run_ended(tab), 60000);
        // The error state: the box with the worker's message, the status line, the button back,
        // nothing in the table.
        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().kind, messages::Kind::Critical);
        QCOMPARE(rec.last().title, kTitle);
        QVERIFY2(rec.last().text.startsWith(QStringLiteral("خطا در پروسه دریافت سوابق:\n")), qPrintable(rec.last().text));
        QCOMPARE(tab.lbl_status->text(), kFailed);
        QCOMPARE(tab.table_results->rowCount(), 0);
        QCOMPARE(tab.lbl_car_model_display->text(), QStringLiteral("-"));
    }

    // A whole analysis on the replica, logging in with the stand-in for the person: the six
    // items with the grid's dates and mileages, the model and warranty start, the colours.
    void an_analysis_shows_the_six_items() {
        QFile::remove(state_file());
        messages::Recorder rec;
        AnalysisTab tab(nullptr);
        type_and_press(tab, QString::fromUtf8(testing_support::kHistoryVin), QString::fromUtf8(testing_support::kHistoryKm));
        QTRY_VERIFY_WITH_TIMEOUT(run_ended(tab), 120000);
        QCOMPARE(rec.count(), 0);
        QCOMPARE(tab.lbl_status->text(), kDone);
        QCOMPARE(tab.lbl_car_model_display->text(), QString::fromUtf8(testing_support::kHistoryModel));
        QCOMPARE(tab.lbl_warranty_display->text(),
                 core::persian_digits(QString::fromUtf8(testing_support::kHistoryWarranty)));
        const auto& expected = testing_support::kExpected;
        QCOMPARE(tab.table_results->rowCount(), int(expected.size()));
        for (int r = 0; r < int(expected.size()); ++r) {
            const auto& e = expected[r];
            QCOMPARE(cell(tab.table_results, r, 0), QString::fromUtf8(e.part));
            QCOMPARE(cell(tab.table_results, r, 1), QString::fromUtf8(testing_support::kHistoryModel));
            QCOMPARE(cell(tab.table_results, r, 2), QString::fromUtf8(testing_support::kHistoryWarranty));
            QCOMPARE(cell(tab.table_results, r, 3), QString::fromUtf8(e.date));
            QCOMPARE(cell(tab.table_results, r, 4), QString::fromUtf8(e.last_km));
            QCOMPARE(cell(tab.table_results, r, 5), QString::fromUtf8(e.remaining_km));
            const QString status = QString::fromUtf8(e.status);
            QCOMPARE(cell(tab.table_results, r, 6), status);
            const bool fine = status.startsWith(QStringLiteral("مناسب"));
            const QTableWidgetItem* item = tab.table_results->item(r, 6);
            QCOMPARE(item->foreground().color(), fine ? kGreen : kRed);
            QCOMPARE(item->font().bold(), !fine);
        }
        QVERIFY(QFile::exists(state_file()));
    }

    // Starting again clears the last results and the info card at once; the status line keeps
    // its text until the run's first progress text arrives.
    void starting_clears_the_last_results_at_once() {
        messages::Recorder rec;
        AnalysisTab tab(nullptr);
        type_and_press(tab, QString::fromUtf8(testing_support::kHistoryVin), QStringLiteral("62000"));
        QTRY_VERIFY_WITH_TIMEOUT(run_ended(tab), 120000);
        QCOMPARE(tab.table_results->rowCount(), 6);

        type_and_press(tab, QString::fromUtf8(testing_support::kHistoryVin), QStringLiteral("70000"));
        QCOMPARE(tab.table_results->rowCount(), 0);
        QCOMPARE(tab.lbl_car_model_display->text(), QStringLiteral("-"));
        QCOMPARE(tab.lbl_warranty_display->text(), QStringLiteral("-"));
        QCOMPARE(tab.lbl_status->text(), kDone);
        QVERIFY(!tab.btn_analyze->isEnabled());
        // The status line as each progress text reaches the tab (this runs after its slot). The
        // run is already going, so its first texts may have come before this listens: every
        // text heard is on the status line once the tab has it.
        QVector<QPair<QString, QString>> heard;  // (progress text, status line after it)
        QVERIFY(tab.analyzer_worker);
        connect(tab.analyzer_worker, &HistoryAnalyzerWorker::progress, &tab,
                [&](const QString& text) { heard.push_back({text, tab.lbl_status->text()}); });
        QTRY_VERIFY_WITH_TIMEOUT(!heard.isEmpty(), 30000);
        for (const auto& [text, line] : heard) QCOMPARE(line, text);
        QTRY_VERIFY_WITH_TIMEOUT(run_ended(tab), 120000);
        QCOMPARE(tab.table_results->rowCount(), 6);
        QCOMPARE(cell(tab.table_results, 1, 6), QStringLiteral("مناسب (8,500 کیلومتر مانده)"));
        QCOMPARE(rec.count(), 0);
    }

    // A vehicle whose model the portal leaves blank. (The warranty label is what the run
    // waits for, so the portal always fills it.)
    void an_empty_model_shows_a_dash() {
        replica.set_history("", testing_support::kHistoryWarranty, testing_support::history_grid());
        messages::Recorder rec;
        AnalysisTab tab(nullptr);
        type_and_press(tab, QString::fromUtf8(testing_support::kHistoryVin), QStringLiteral("62000"));
        QTRY_VERIFY_WITH_TIMEOUT(run_ended(tab), 120000);
        QCOMPARE(rec.count(), 0);
        QCOMPARE(tab.lbl_car_model_display->text(), QStringLiteral("-"));
        QCOMPARE(tab.lbl_warranty_display->text(),
                 core::persian_digits(QString::fromUtf8(testing_support::kHistoryWarranty)));
        QCOMPARE(tab.table_results->rowCount(), 6);
        for (int r = 0; r < 6; ++r) QCOMPARE(cell(tab.table_results, r, 1), QStringLiteral("-"));
    }

    // A grid without any target part: the error state after a real run.
    void no_target_part_is_the_error_state() {
        replica.set_history(testing_support::kHistoryModel, testing_support::kHistoryWarranty, {});
        messages::Recorder rec;
        AnalysisTab tab(nullptr);
        type_and_press(tab, QString::fromUtf8(testing_support::kHistoryVin), QStringLiteral("62000"));
        QTRY_VERIFY_WITH_TIMEOUT(run_ended(tab), 120000);
        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().kind, messages::Kind::Critical);
        QCOMPARE(rec.last().text,
                 QStringLiteral("خطا در پروسه دریافت سوابق:\nهیچ قطعه هدفی برای این شماره شاسی پیدا نشد."));
        QCOMPARE(tab.lbl_status->text(), kFailed);
        QCOMPARE(tab.table_results->rowCount(), 0);
        QVERIFY(tab.btn_analyze->isEnabled());
    }

    // The colouring and the fallbacks of the columns, for rows as any caller may hand them.
    void colours_and_fallbacks_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("red");
        QTest::newRow("warning") << "هشدار تعویض (5,000 کیلومتر مانده)" << true;
        QTest::newRow("urgent") << "نیاز به تعویض فوری (0 کیلومتر گذشته)" << true;
        QTest::newRow("no history") << "فاقد سابقه (نیاز به تعویض)" << true;
        QTest::newRow("fine") << "مناسب (5,001 کیلومتر مانده)" << false;
    }
    void colours_and_fallbacks() {
        QFETCH(QString, status);
        QFETCH(bool, red);
        AnalysisTab tab(nullptr);
        const history::PartStatusRows rows = {
            Json{{"car_model", "تارا"}, {"warranty_start", "1402/01/01"}, {"part", "شمع"}, {"part_name", "شمع"},
                 {"last_replace_date", "1402/05/05"}, {"last_date", "ignored"}, {"last_km", "10,000"},
                 {"remaining_km", "5,000"}, {"status", status.toStdString()}},
            // Only the category and the date under its other key: the columns fall back.
            Json{{"part", "ضد یخ"}, {"last_date", "1401/01/01"}, {"status", status.toStdString()}},
            Json{{"car_model", ""}},
        };
        tab.update_analysis_results(rows);
        QCOMPARE(tab.lbl_car_model_display->text(), QStringLiteral("تارا"));
        QCOMPARE(tab.table_results->rowCount(), 3);
        const QStringList first = {"شمع", "تارا", "1402/01/01", "1402/05/05", "10,000", "5,000", status};
        const QStringList second = {"ضد یخ", "تارا", "1402/01/01", "1401/01/01", "-", "-", status};
        const QStringList third = {"", "تارا", "1402/01/01", "ثبت نشده", "-", "-", ""};
        for (int c = 0; c < 7; ++c) {
            QCOMPARE(cell(tab.table_results, 0, c), first[c]);
            QCOMPARE(cell(tab.table_results, 1, c), second[c]);
            QCOMPARE(cell(tab.table_results, 2, c), third[c]);
        }
        for (int r = 0; r < 2; ++r) {
            QCOMPARE(tab.table_results->item(r, 6)->foreground().color(), red ? kRed : kGreen);
            QCOMPARE(tab.table_results->item(r, 6)->font().bold(), red);
        }
        QCOMPARE(tab.table_results->item(2, 6)->foreground().color(), kGreen);  // no status: no alarm
        QCOMPARE(tab.lbl_status->text(), kDone);

        // No rows at all: the info card says "-".
        tab.update_analysis_results({});
        QCOMPARE(tab.table_results->rowCount(), 0);
        QCOMPARE(tab.lbl_car_model_display->text(), QStringLiteral("-"));
        QCOMPARE(tab.lbl_warranty_display->text(), QStringLiteral("-"));
    }

    // The portal gives dates and numbers in either script; the table and the info card show
    // them all in Persian digits, and the cells keep the values as they came.
    void dates_and_numbers_are_shown_in_one_script() {
        AnalysisTab tab(nullptr);
        tab.update_analysis_results({Json{{"part_name", "فیلتر روغن"},
                                          {"car_model", "X22"},
                                          {"warranty_start", "1401/02/10"},
                                          {"last_replace_date", "۱۴۰۱/۰۲/۱۰"},
                                          {"last_km", "12,000"},
                                          {"remaining_km", "٣,٠٠٠"},
                                          {"status", "هشدار تعویض (3,000 کیلومتر مانده)"}},
                                     Json{{"part_name", "شمع"}, {"last_replace_date", "1402/06/01"}}});
        const auto shown = [&](int row, int column) {
            auto* delegate =
                qobject_cast<QStyledItemDelegate*>(tab.table_results->itemDelegateForColumn(column));
            const QString text = tab.table_results->item(row, column)->text();
            return delegate ? delegate->displayText(text, QLocale()).remove(QChar(0x200E)) : text;
        };
        QCOMPARE(shown(0, 2), QStringLiteral("۱۴۰۱/۰۲/۱۰"));
        QCOMPARE(shown(0, 3), QStringLiteral("۱۴۰۱/۰۲/۱۰"));
        QCOMPARE(shown(1, 3), QStringLiteral("۱۴۰۲/۰۶/۰۱"));
        QCOMPARE(shown(0, 4), QStringLiteral("۱۲,۰۰۰"));
        QCOMPARE(shown(0, 5), QStringLiteral("۳,۰۰۰"));
        QCOMPARE(shown(0, 6), QStringLiteral("هشدار تعویض (۳,۰۰۰ کیلومتر مانده)"));
        QCOMPARE(shown(0, 1), QStringLiteral("X22"));  // a model's name is no number
        QCOMPARE(tab.lbl_warranty_display->text(), QStringLiteral("۱۴۰۱/۰۲/۱۰"));
        QCOMPARE(cell(tab.table_results, 1, 3), QStringLiteral("1402/06/01"));  // kept as it came
    }

    // An overdue item's mileage reads "-17,000" in the right-to-left table too: as the cell
    // draws its text, the minus lies left of the digits, for both mileage columns.
    void a_negative_mileage_keeps_its_minus_on_the_left() {
        AnalysisTab tab(nullptr);
        tab.update_analysis_results({Json{{"part_name", "فیلتر بنزین"}, {"last_km", "-2,500"},
                                          {"remaining_km", "-17,000"}, {"status", "نیاز به تعویض فوری"}}});
        for (int column : {4, 5}) {
            auto* delegate = qobject_cast<QStyledItemDelegate*>(tab.table_results->itemDelegateForColumn(column));
            QVERIFY(delegate);
            const QString shown = delegate->displayText(tab.table_results->item(0, column)->text(), QLocale());
            QTextLayout layout(shown, tab.table_results->font());
            QTextOption option;
            option.setTextDirection(Qt::RightToLeft);
            layout.setTextOption(option);
            layout.beginLayout();
            QTextLine line = layout.createLine();
            layout.endLayout();
            const int minus = int(shown.indexOf(QLatin1Char('-')));
            QVERIFY(minus >= 0);
            QVERIFY2(line.cursorToX(minus) < line.cursorToX(minus + 1), qPrintable(shown));  // drawn left to right
            QVERIFY2(line.cursorToX(minus) < line.cursorToX(minus + 2), qPrintable(shown));  // and before the digits
        }
        QCOMPARE(cell(tab.table_results, 0, 5), QStringLiteral("-17,000"));
    }

    // The tab in the main window, under its guard: closing while the analysis waits for the
    // person at the captcha asks first; No keeps it running, Yes ends its Chrome and thread
    // and closes without an error box.
    void closing_the_desk_during_an_analysis() {
        QFile::remove(state_file());
        replica.set_captcha_stand_in("");
        messages::Recorder rec;
        MainWindow w(1);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        AnalysisTab* tab = w.analysis_tab();
        QVERIFY(tab);
        QCOMPARE(w.tab_widget()->widget(2), tab);
        QCOMPARE(w.tab_widget()->tabText(2), QStringLiteral("🔍 تحلیل سوابق قطعات"));
        w.tab_widget()->setCurrentIndex(2);
        type_and_press(*tab, QString::fromUtf8(testing_support::kHistoryVin), QStringLiteral("62000"));
        QPointer<HistoryAnalyzerWorker> worker = tab->analyzer_worker;
        QVERIFY(worker);
        QTRY_COMPARE_WITH_TIMEOUT(tab->lbl_status->text(), kCaptcha, 60000);
        // The countdown under the status line, counting the person's time down.
        QTRY_VERIFY(tab->captcha->isVisible());
        QVERIFY2(kCountdown.match(tab->captcha->text()).hasMatch(), qPrintable(tab->captcha->text()));
        const QString first_count = tab->captcha->text();
        QTRY_VERIFY_WITH_TIMEOUT(tab->captcha->text() != first_count, 5000);
        QVERIFY(w.robot_guard()->busy());
        QVERIFY(!our_chrome_processes().isEmpty());

        QVERIFY(!w.close());  // No, the default
        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().kind, messages::Kind::Question);
        QVERIFY(rec.last().text.contains(QStringLiteral("تحلیل سوابق قطعات")));
        QVERIFY(worker && worker->thread()->isRunning());

        rec.set_next_answer(QMessageBox::Yes);
        QVERIFY(w.close());
        QVERIFY(!worker || worker->thread()->isFinished());
        QVERIFY(our_chrome_processes().isEmpty());
        QTRY_VERIFY(!worker);  // deleted itself after its end
        QTRY_VERIFY(tab->btn_analyze->isEnabled());
        QVERIFY(tab->captcha->isHidden());  // the wait is over
        QCOMPARE(rec.count(), 2);  // the two questions, no error box
        QVERIFY(!QFile::exists(state_file()));
    }

    // The portal asks for a log-in and the backend does not answer for the robot account: the
    // person is left to type everything, and the tab says that the backend is out of reach,
    // above what it shows, until a call succeeds (the banner's retry, or the tab shown again).
    void an_unreachable_backend_shows_the_banner() {
        QFile::remove(state_file());
        replica.set_captcha_stand_in("");
        const QString nobody = refusing_portal();
        QVERIFY(!nobody.isEmpty());
        qputenv("VELMARAN_API_URL", (nobody + "/api").toUtf8());
        messages::Recorder rec;
        AnalysisTab tab(nullptr);
        tab.resize(1100, 700);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        QVERIFY(tab.banner->isHidden());
        type_and_press(tab, QString::fromUtf8(testing_support::kHistoryVin), QStringLiteral("62000"));
        QTRY_VERIFY_WITH_TIMEOUT(tab.banner->isVisible(), 60000);
        QCOMPARE(tab.banner->lbl_text->text(), QStringLiteral("⚠️ ارتباط با سرور برقرار نیست — فهرست "
                                                              "به‌روز نیست"));
        // The run goes on: the log-in waits for the person, who types the account too.
        QTRY_COMPARE_WITH_TIMEOUT(tab.lbl_status->text(), kCaptcha, 60000);
        QVERIFY(!tab.btn_analyze->isEnabled());
        QCOMPARE(rec.count(), 0);

        // Still nobody there: the retry keeps the banner.
        QTest::mouseClick(tab.banner->btn_retry, Qt::LeftButton);
        QVERIFY(tab.banner->isVisible());
        // The backend is back: the tab shown again asks it, and the banner goes.
        qputenv("VELMARAN_API_URL", backend.base_url("/api").toUtf8());
        backend.clear_requests();
        tab.refresh();
        QVERIFY(tab.banner->isHidden());
        QCOMPARE(backend.requests_to("/api/get_robot_config.php").size(), size_t(1));
        // With the banner gone, showing the tab again asks the backend nothing.
        tab.refresh();
        QCOMPARE(backend.requests_to("/api/get_robot_config.php").size(), size_t(1));
        QCOMPARE(tab.lbl_status->text(), kCaptcha);  // the run's own line is left as it was
    }

    // A tab destroyed while its analysis runs ends the run with it.
    void a_tab_destroyed_mid_run_stops_it() {
        QFile::remove(state_file());
        replica.set_captcha_stand_in("");
        messages::Recorder rec;
        QPointer<HistoryAnalyzerWorker> worker;
        {
            AnalysisTab tab(nullptr);
            type_and_press(tab, QString::fromUtf8(testing_support::kHistoryVin), QStringLiteral("62000"));
            worker = tab.analyzer_worker;
            QTRY_COMPARE_WITH_TIMEOUT(tab.lbl_status->text(), kCaptcha, 60000);
        }
        QVERIFY(!worker);
        QVERIFY(our_chrome_processes().isEmpty());
    }
};

QTEST_MAIN(TestAnalysisTab)
#include "test_analysis_tab.moc"
