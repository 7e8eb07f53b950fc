#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <mutex>

#include "free_customer_typing.h"
#include "services/free_customer_api.h"
#include "support/fake_server.h"
#include "ui/free_customers/free_customer_statements_dialog.h"
#include "ui/shell/messages.h"
#include "ui/widgets/offline_banner.h"

using testing_support::CannedReply;
using testing_support::FakeServer;

namespace {

const std::string LIST = "/api/free_customer_get_statements.php";
const std::string ADD = "/api/free_customer_add_statement.php";
const std::string UPDATE = "/api/free_customer_update_statement.php";
const std::string DELETE = "/api/free_customer_delete_statement.php";

// The statements the fake backend holds; the list endpoint answers with whatever is there now.
struct Backend {
    std::mutex mutex;
    Json rows = Json::array();

    void set(const Json& r) {
        std::lock_guard<std::mutex> lock(mutex);
        rows = r;
    }
    void install(FakeServer& server) {
        server.set_handler(LIST, [this](const testing_support::RecordedRequest&) {
            std::lock_guard<std::mutex> lock(mutex);
            return CannedReply::json(Json{{"status", "success"}, {"data", rows}}.dump());
        });
    }
};

Json body_of(const testing_support::RecordedRequest& r) { return Json::parse(r.body); }

QString msg_text(const messages::Shown& s) { return s.title + " | " + s.text; }

}  // namespace

class TestFreeCustomerStatementsDialog : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<FakeServer> server;
    std::unique_ptr<Backend> backend;
    std::unique_ptr<FreeCustomerAPI> api;

private slots:
    void init() {
        server = std::make_unique<FakeServer>();
        backend = std::make_unique<Backend>();
        backend->install(*server);
        api = std::make_unique<FreeCustomerAPI>(server->base_url("/api"), 5);
    }
    void cleanup() {
        api.reset();
        server.reset();
        backend.reset();
    }

    void window_settings() {
        messages::Recorder rec;
        FreeCustomerStatementsDialog dialog(Json(12), "مینا", api.get());
        QCOMPARE(dialog.windowTitle(), QString("اظهارات مشتری - مینا"));
        QCOMPARE(dialog.minimumSize(), QSize(720, 600));
        QCOMPARE(dialog.layoutDirection(), Qt::RightToLeft);
        QVERIFY(dialog.styleSheet().contains("#0f172a"));
        QCOMPARE(dialog.btn_add_statement->text(), QString("➕ ثبت اظهار جدید"));
        QCOMPARE(dialog.btn_close->text(), QString("بستن"));
        const auto reqs = server->requests_to(LIST);
        QCOMPARE(reqs.size(), size_t(1));
        QCOMPARE(reqs[0].method, std::string("POST"));
        QCOMPARE(body_of(reqs[0]), Json({{"free_customer_id", 12}}));
    }

    void empty_list_then_first_add() {
        messages::Recorder rec;
        FreeCustomerStatementsDialog dialog(Json(12), "مینا", api.get());
        dialog.show();
        QVERIFY(dialog.empty_label() != nullptr);
        QCOMPARE(dialog.empty_label()->text(), QString("هیچ اظهاری برای این مشتری ثبت نشده است."));
        QCOMPARE(dialog.cards().size(), 0);

        server->set_handler(ADD, [this](const testing_support::RecordedRequest&) {
            backend->set(
                Json::parse(R"([{"id": 5, "created_at": "1403/01/02", "customer_statement": "صدای ترمز"}])"));
            return CannedReply::json(R"({"status": "success", "message": "اظهار ثبت شد"})");
        });
        rec.set_next_input("  صدای ترمز  ");
        QTest::mouseClick(dialog.btn_add_statement, Qt::LeftButton);

        const auto adds = server->requests_to(ADD);
        QCOMPARE(adds.size(), size_t(1));
        const Json body = body_of(adds[0]);
        QCOMPARE(body["free_customer_id"], Json(12));
        QCOMPARE(body["customer_id"], Json(12));
        QCOMPARE(body["customer_statement"], Json("صدای ترمز"));
        QCOMPARE(body["expert_comment"], Json(""));  // always added without a comment

        QCOMPARE(rec.count(), 2);
        QCOMPARE(rec.shown()[0].kind, messages::Kind::Input);
        QCOMPARE(msg_text(rec.shown()[0]), QString("ثبت اظهار جدید | متن اظهار مشتری را وارد نمایید:"));
        QCOMPARE(rec.shown()[1].kind, messages::Kind::Information);
        QCOMPARE(msg_text(rec.shown()[1]), QString("موفق | اظهار ثبت شد"));

        QVERIFY(dialog.empty_label() == nullptr);
        QCOMPARE(dialog.cards().size(), 1);
        QCOMPARE(dialog.cards()[0].txt_customer->toPlainText(), QString("صدای ترمز"));
        QCOMPARE(server->requests_to(LIST).size(), size_t(2));
    }

    void add_cancelled_or_blank_sends_nothing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::newRow("cancel") << "متن" << false;
        QTest::newRow("blanks only") << "   \n  " << true;
    }
    void add_cancelled_or_blank_sends_nothing() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        messages::Recorder rec;
        FreeCustomerStatementsDialog dialog(Json(12), "x", api.get());
        rec.set_next_input(text, ok);
        QTest::mouseClick(dialog.btn_add_statement, Qt::LeftButton);
        QCOMPARE(rec.count(), 1);  // the input dialog only
        QCOMPARE(server->requests_to(ADD).size(), size_t(0));
        QCOMPARE(server->requests_to(LIST).size(), size_t(1));
    }

    void add_failure_keeps_cards() {
        messages::Recorder rec;
        backend->set(Json::parse(R"([{"id": 1, "customer_statement": "الف"}])"));
        FreeCustomerStatementsDialog dialog(Json(12), "x", api.get());
        server->set_reply(ADD, CannedReply::json(R"({"status": "error", "message": "ثبت نشد"})"));
        rec.set_next_input("متن");
        QTest::mouseClick(dialog.btn_add_statement, Qt::LeftButton);
        QCOMPARE(rec.last().kind, messages::Kind::Critical);
        QCOMPARE(msg_text(rec.last()), QString("خطا | ثبت نشد"));
        QCOMPARE(server->requests_to(LIST).size(), size_t(1));
        QCOMPARE(dialog.cards().size(), 1);
    }

    void card_fallbacks_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("customer");
        QTest::addColumn<QString>("expert");
        QTest::addColumn<bool>("can_delete");
        QTest::newRow("main members")
            << R"({"id": 3, "created_at": "1403/02/01", "customer_statement": "الف", "expert_comment": "ب", "date": "x", "statement": "y", "comment": "z"})"
            << "📅 تاریخ ثبت: 1403/02/01 | شناسه: 3"
            << "الف"
            << "ب" << true;
        QTest::newRow("the backend's time stamp in the Persian calendar")
            << R"({"id": 8, "created_at": "2027-01-02 06:34:51", "customer_statement": "الف"})"
            << "📅 تاریخ ثبت: ۱۴۰۵/۱۰/۱۲ ۰۶:۳۴ | شناسه: 8"
            << "الف"
            << "" << true;
        QTest::newRow("older members")
            << R"({"id": "4", "date": "1402/12/29", "statement": "قدیمی", "comment": "نظر"})"
            << "📅 تاریخ ثبت: 1402/12/29 | شناسه: 4"
            << "قدیمی"
            << "نظر" << true;
        QTest::newRow("empty main members fall back")
            << R"({"id": 6, "created_at": "", "date": "d", "customer_statement": "", "statement": "s"})"
            << "📅 تاریخ ثبت: d | شناسه: 6"
            << "s"
            << "" << true;
        QTest::newRow("nothing") << R"({})"
                                 << "📅 تاریخ ثبت: نامشخص | شناسه: نامشخص"
                                 << ""
                                 << "" << false;
        QTest::newRow("null id") << R"({"id": null, "created_at": "t"})"
                                 << "📅 تاریخ ثبت: t | شناسه: نامشخص"
                                 << ""
                                 << "" << false;
    }
    void card_fallbacks() {
        QFETCH(QString, row);
        QFETCH(QString, header);
        QFETCH(QString, customer);
        QFETCH(QString, expert);
        QFETCH(bool, can_delete);
        messages::Recorder rec;
        backend->set(Json::array({Json::parse(row.toStdString())}));
        FreeCustomerStatementsDialog dialog(Json(12), "x", api.get());
        QCOMPARE(dialog.cards().size(), 1);
        const auto& card = dialog.cards()[0];
        QCOMPARE(card.lbl_header->text(), header);
        QCOMPARE(card.txt_customer->toPlainText(), customer);
        QCOMPARE(card.txt_expert->toPlainText(), expert);
        QCOMPARE(card.btn_delete->isEnabled(), can_delete);
        QVERIFY(card.btn_save->isEnabled());
        QCOMPARE(card.txt_customer->placeholderText(), QString("متن اظهار مشتری..."));
        QCOMPARE(card.txt_expert->placeholderText(), QString("نظر کارشناس را اینجا وارد کنید..."));
        QCOMPARE(card.txt_customer->maximumHeight(), 65);
        // The card rule is written for frames, so it reaches the labels of the card too.
        QVERIFY(card.frame->styleSheet().startsWith("QFrame {"));
        QVERIFY(card.frame->isAncestorOf(card.lbl_header));
    }

    // Persian text stands at the right of each card, as right-to-left text sits: the columns
    // of light text pixels lie nearer the right edge than the left one.
    void card_texts_sit_at_the_right() {
        messages::Recorder rec;
        backend->set(Json::parse(
            R"([{"id": 5, "created_at": "1403/01/02", "customer_statement": "صدای ترمز", "expert_comment": "لنت"}])"));
        QWidget parent;  // the view opens the dialog with itself as parent
        parent.setLayoutDirection(Qt::RightToLeft);
        FreeCustomerStatementsDialog dialog(Json(12), "مینا", api.get(), &parent);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.cards().size(), 1);
        const auto& card = dialog.cards()[0];
        for (QWidget* w : {static_cast<QWidget*>(card.txt_customer), static_cast<QWidget*>(card.txt_expert),
                           static_cast<QWidget*>(card.lbl_header)}) {
            const QImage image = w->grab().toImage();
            int first = -1, last = -1;
            for (int x = 0; x < image.width(); ++x) {
                for (int y = 0; y < image.height(); ++y) {
                    if (image.pixelColor(x, y).lightness() > 140) {
                        if (first < 0) first = x;
                        last = x;
                        break;
                    }
                }
            }
            QVERIFY2(first >= 0, qPrintable(w->objectName()));
            const int left_gap = first, right_gap = image.width() - 1 - last;
            QVERIFY2(right_gap < left_gap, qPrintable(QStringLiteral("%1: text at x %2..%3 of %4")
                                                          .arg(QString::fromLatin1(w->metaObject()->className()))
                                                          .arg(first)
                                                          .arg(last)
                                                          .arg(image.width())));
        }
    }

    void save_without_id_sends_null() {
        messages::Recorder rec;
        backend->set(Json::parse(R"([{"customer_statement": "بدون شناسه"}])"));
        server->set_reply(UPDATE, CannedReply::json(R"({"success": true, "message": ""})"));
        FreeCustomerStatementsDialog dialog(Json(12), "x", api.get());
        dialog.show();
        const auto& card = dialog.cards()[0];
        QTest::mouseClick(card.btn_delete, Qt::LeftButton);  // disabled: nothing
        QCOMPARE(rec.count(), 0);
        QTest::mouseClick(card.btn_save, Qt::LeftButton);
        const auto updates = server->requests_to(UPDATE);
        QCOMPARE(updates.size(), size_t(1));
        const Json body = body_of(updates[0]);
        QVERIFY(body.contains("statement_id"));
        QVERIFY(body["statement_id"].is_null());
        QCOMPARE(body["customer_statement"], Json("بدون شناسه"));
        QCOMPARE(server->requests_to(DELETE).size(), size_t(0));
        // An empty reply message falls back to the dialog's own text.
        QCOMPARE(msg_text(rec.last()), QString("موفق | تغییرات با موفقیت ذخیره شد."));
    }

    void save_card_data() {
        QTest::addColumn<QString>("customer");
        QTest::addColumn<QString>("expert");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown");
        QTest::newRow("blanks only warns")
            << "   "
            << "نظر"
            << "{}" << false << int(messages::Kind::Warning) << "اخطار | متن اظهار مشتری نمی‌تواند خالی باشد.";
        QTest::newRow("empty expert comment allowed")
            << " متن "
            << ""
            << R"({"success": true, "message": "ذخیره شد"})" << true << int(messages::Kind::Information)
            << "موفق | ذخیره شد";
        QTest::newRow("failure with message") << "متن"
                                              << "نظر"
                                              << R"({"success": false, "message": "رد شد"})" << true
                                              << int(messages::Kind::Critical) << "خطا | رد شد";
        QTest::newRow("failure without message")
            << "متن"
            << "نظر"
            << R"({"success": 0, "message": ""})" << true << int(messages::Kind::Critical)
            << "خطا | خطا در ذخیره‌سازی اطلاعات.";
    }
    void save_card() {
        QFETCH(QString, customer);
        QFETCH(QString, expert);
        QFETCH(QString, reply);
        QFETCH(bool, sent);
        QFETCH(int, kind);
        QFETCH(QString, shown);
        messages::Recorder rec;
        backend->set(Json::parse(R"([{"id": 9, "customer_statement": "قبلی", "expert_comment": "قبلی"}])"));
        server->set_reply(UPDATE, CannedReply::json(reply.toStdString()));
        FreeCustomerStatementsDialog dialog(Json(12), "x", api.get());
        dialog.show();
        const auto card = dialog.cards()[0];
        card.txt_customer->clear();
        card.txt_expert->clear();
        card.txt_customer->setFocus();
        free_customer_testing::type_text(card.txt_customer, customer);
        free_customer_testing::type_text(card.txt_expert, expert);
        QTest::mouseClick(card.btn_save, Qt::LeftButton);

        const auto updates = server->requests_to(UPDATE);
        QCOMPARE(updates.size(), size_t(sent ? 1 : 0));
        if (sent) {
            const Json body = body_of(updates[0]);
            QCOMPARE(body["statement_id"], Json(9));
            QCOMPARE(body["customer_statement"], core::to_json(customer.trimmed()));
            QCOMPARE(body["expert_comment"], core::to_json(expert.trimmed()));
        }
        QCOMPARE(rec.count(), 1);
        QCOMPARE(int(rec.last().kind), kind);
        QCOMPARE(msg_text(rec.last()), shown);
        // No reload after a save: the card stays with the text as typed.
        QCOMPARE(server->requests_to(LIST).size(), size_t(1));
        QCOMPARE(dialog.cards()[0].txt_customer->toPlainText(), customer);
    }

    void rebuilding_drops_unsaved_text() {
        messages::Recorder rec;
        backend->set(Json::parse(
            R"([{"id": 1, "customer_statement": "اول"}, {"id": 2, "customer_statement": "دوم"}])"));
        server->set_reply(ADD, CannedReply::json(R"({"status": "success", "message": "ok"})"));
        FreeCustomerStatementsDialog dialog(Json(12), "x", api.get());
        dialog.show();
        free_customer_testing::type_text(dialog.cards()[1].txt_customer, " تغییر نخورده");
        QVERIFY(dialog.cards()[1].txt_customer->toPlainText().contains("تغییر نخورده"));
        rec.set_next_input("سوم");
        QTest::mouseClick(dialog.btn_add_statement, Qt::LeftButton);
        QCOMPARE(dialog.cards().size(), 2);
        QCOMPARE(dialog.cards()[1].txt_customer->toPlainText(), QString("دوم"));
        QCOMPARE(server->requests_to(UPDATE).size(), size_t(0));
    }

    void delete_question_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("last");
        QTest::newRow("no deletes nothing") << int(QMessageBox::No) << "{}" << 200 << false << "";
        QTest::newRow("yes and success")
            << int(QMessageBox::Yes) << R"({"status": "success", "message": "حذف"})" << 200 << true
            << "موفق | اظهار مورد نظر با موفقیت حذف شد.";
        QTest::newRow("yes and refusal, message not shown")
            << int(QMessageBox::Yes) << R"({"status": "error", "message": "قفل است"})" << 200 << true
            << "خطا | خطا در حذف اظهار! لطفاً اتصال به سرور را بررسی کنید.";
        QTest::newRow("yes and server error") << int(QMessageBox::Yes) << "oops" << 500 << true
                                              << "خطا | خطا در حذف اظهار! لطفاً اتصال به سرور را بررسی کنید.";
    }
    void delete_question() {
        QFETCH(int, answer);
        QFETCH(QString, reply);
        QFETCH(int, status);
        QFETCH(bool, sent);
        QFETCH(QString, last);
        messages::Recorder rec;
        backend->set(Json::parse(R"([{"id": 7, "customer_statement": "الف"}])"));
        server->set_handler(DELETE, [this, reply, status](const testing_support::RecordedRequest&) {
            if (status == 200 && reply.contains("success")) backend->set(Json::array());
            return CannedReply::json(reply.toStdString(), status);
        });
        FreeCustomerStatementsDialog dialog(Json(12), "x", api.get());
        dialog.show();
        rec.set_next_answer(QMessageBox::StandardButton(answer));
        QTest::mouseClick(dialog.cards()[0].btn_delete, Qt::LeftButton);

        QCOMPARE(rec.shown()[0].kind, messages::Kind::Question);
        QCOMPARE(msg_text(rec.shown()[0]),
                 QString("تأیید حذف | آیا از حذف این اظهار مطمئن هستید؟\nاین عملیات غیرقابل بازگشت است."));
        const auto deletes = server->requests_to(DELETE);
        QCOMPARE(deletes.size(), size_t(sent ? 1 : 0));
        if (!sent) {
            QCOMPARE(rec.count(), 1);
            QCOMPARE(dialog.cards().size(), 1);
            return;
        }
        QCOMPARE(body_of(deletes[0]), Json({{"id", 7}, {"statement_id", 7}}));
        QCOMPARE(msg_text(rec.last()), last);
        const bool ok = rec.last().kind == messages::Kind::Information;
        QCOMPARE(server->requests_to(LIST).size(), size_t(ok ? 2 : 1));
        if (ok)
            QVERIFY(dialog.empty_label() != nullptr);
        else
            QCOMPARE(dialog.cards().size(), 1);
    }

    void closing_the_question_is_no() {
        messages::Recorder rec;  // no scripted answer: the default, No
        backend->set(Json::parse(R"([{"id": 7}])"));
        FreeCustomerStatementsDialog dialog(Json(12), "x", api.get());
        dialog.delete_statement(Json(7));
        QCOMPARE(rec.count(), 1);
        QCOMPARE(server->requests_to(DELETE).size(), size_t(0));
    }

    void delete_id_not_a_whole_number() {
        messages::Recorder rec;
        backend->set(Json::parse(R"([{"id": "abc", "customer_statement": "الف"}])"));
        FreeCustomerStatementsDialog dialog(Json(12), "x", api.get());
        dialog.show();
        rec.set_next_answer(QMessageBox::Yes);
        QTest::mouseClick(dialog.cards()[0].btn_delete, Qt::LeftButton);
        QCOMPARE(server->requests_to(DELETE).size(), size_t(0));
        QCOMPARE(rec.last().kind, messages::Kind::Critical);
        QCOMPARE(rec.last().title, QString("خطا"));
        QVERIFY(rec.last().text.startsWith("خطای پیش‌بینی نشده در حذف: "));
        QCOMPARE(dialog.cards().size(), 1);
    }

    // A read that fails is not "no statements" (the clerk would type them all again): the
    // banner says they could not be read, and its retry shows them once the backend answers.
    void read_failure_is_not_an_empty_list_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::newRow("no JSON") << 500 << "not json";
        QTest::newRow("gateway page") << 502 << "<html>down</html>";
        QTest::newRow("refusal") << 200 << R"({"status": "error", "message": "no"})";
        QTest::newRow("not an object") << 200 << "[1, 2]";
    }
    void read_failure_is_not_an_empty_list() {
        QFETCH(int, status);
        QFETCH(QString, body);
        messages::Recorder rec;
        backend->set(Json::parse(R"([{"id": 5, "customer_statement": "صدای ترمز"}])"));
        server->set_reply(LIST, CannedReply::json(body.toStdString(), status));
        FreeCustomerStatementsDialog dialog(Json(12), "x", api.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.empty_label() == nullptr);
        QCOMPARE(dialog.cards().size(), 0);
        QVERIFY(dialog.banner->isVisible());
        QCOMPARE(dialog.banner->lbl_text->text(),
                 QString("⚠️ اظهارات از سرور خوانده نشد؛ ارتباط با سرور را بررسی کنید."));
        QCOMPARE(rec.count(), 0);

        backend->install(*server);
        QTest::mouseClick(dialog.banner->btn_retry, Qt::LeftButton);
        QCOMPARE(dialog.cards().size(), 1);
        QVERIFY(dialog.banner->isHidden());
        QCOMPARE(rec.count(), 0);
    }

    void unreachable_backend_is_not_an_empty_list() {
        messages::Recorder rec;
        FreeCustomerAPI nowhere(QStringLiteral("http://127.0.0.1:9/api"), 5);  // nothing listens there
        FreeCustomerStatementsDialog dialog(Json(12), "x", &nowhere);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.empty_label() == nullptr);
        QVERIFY(dialog.banner->isVisible());
        QCOMPARE(rec.count(), 0);
    }

    void close_button_closes() {
        messages::Recorder rec;
        FreeCustomerStatementsDialog dialog(Json(12), "x", api.get());
        dialog.show();
        QVERIFY(dialog.isVisible());
        QTest::mouseClick(dialog.btn_close, Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
    }
};

QTEST_MAIN(TestFreeCustomerStatementsDialog)
#include "test_free_customer_statements_dialog.moc"
