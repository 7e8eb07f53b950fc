// The statements dialog driven as a clerk drives it, against a real HTTP backend on
// 127.0.0.1 that keeps the statements in memory.

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTextEdit>
#include <QtTest>
#include <mutex>

#include "core/json.h"
#include "services/api_client.h"
#include "support/fake_server.h"
#include "ui/reception/statements_dialog.h"
#include "ui/shell/messages.h"
#include "ui/widgets/offline_banner.h"

using testing_support::CannedReply;
using testing_support::FakeServer;
using testing_support::RecordedRequest;

namespace {

const QString COUNT_PREFIX = QStringLiteral("تعداد اظهارات ثبت شده: ");
const QString ADD_TEXT = QStringLiteral("ثبت اظهار جدید");
const QString EDIT_TEXT = QStringLiteral("ذخیره ویرایش");
const QString DELETE_QUESTION =
    QStringLiteral("آیا از حذف این اظهار مطمئن هستید؟\nاین عملیات قابل بازگشت نیست.");

Json statement(const Json& id, const Json& customer, const Json& expert) {
    Json s = Json::object();
    s["id"] = id;
    s["customer_statement"] = customer;
    s["expert_comment"] = expert;
    s["created_at"] = "1403/01/01";
    return s;
}

// The backend's statements of one reception, kept in memory. New statements go to the top,
// as the backend lists the newest first.
struct StatementsBackend {
    std::mutex mutex;
    Json statements = Json::array();
    long long next_id = 100;
    std::string add_reply;     // non-empty: the reply of add_statement instead of storing
    std::string update_reply;  // likewise for update_statement
    std::string delete_reply;  // likewise for delete_statement

    void install(FakeServer& server) {
        server.set_handler("/api/get_statements.php", [this](const RecordedRequest&) {
            std::lock_guard lock(mutex);
            Json reply = Json::object();
            reply["status"] = "success";
            reply["data"] = statements;
            return CannedReply::json(reply.dump());
        });
        server.set_handler("/api/add_statement.php", [this](const RecordedRequest& r) {
            std::lock_guard lock(mutex);
            if (!add_reply.empty()) return CannedReply::json(add_reply);
            const Json body = Json::parse(r.body);
            statements.insert(statements.begin(),
                              statement(next_id++, body.value("customer_statement", Json()),
                                        body.value("expert_comment", Json())));
            return CannedReply::json(R"({"status": "success"})");
        });
        server.set_handler("/api/update_statement.php", [this](const RecordedRequest& r) {
            std::lock_guard lock(mutex);
            if (!update_reply.empty()) return CannedReply::json(update_reply);
            const Json body = Json::parse(r.body);
            for (Json& s : statements) {
                if (core::json_text(s["id"]) == core::json_text(body["id"])) {
                    s["customer_statement"] = body.value("customer_statement", Json());
                    s["expert_comment"] = body.value("expert_comment", Json());
                }
            }
            return CannedReply::json(R"({"status": "success"})");
        });
        server.set_handler("/api/delete_statement.php", [this](const RecordedRequest& r) {
            std::lock_guard lock(mutex);
            if (!delete_reply.empty()) return CannedReply::json(delete_reply);
            const Json body = Json::parse(r.body);
            Json kept = Json::array();
            for (const Json& s : statements) {
                if (core::json_text(s["id"]) != core::json_text(body["id"])) kept.push_back(s);
            }
            statements = kept;
            return CannedReply::json(R"({"status": "success"})");
        });
    }
    void set(const Json& list) {
        std::lock_guard lock(mutex);
        statements = list;
    }
};

QPushButton* row_button(StatementsDialog& d, int row, const char* name) {
    QWidget* cell = d.table->cellWidget(row, 2);
    return cell ? cell->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
}

QString cell_text(StatementsDialog& d, int row, int column) {
    QTableWidgetItem* item = d.table->item(row, column);
    return item ? item->text() : QStringLiteral("<no item>");
}

// QTest::keyClicks speaks Latin-1 only; the clerks type Persian. Each character goes as a key
// press carrying its text, the way a keyboard layout delivers it.
void type_text(QWidget* w, const QString& text) {
    for (const QChar ch : text) {
        if (ch.unicode() < 0x80) {
            QTest::keyClick(w, ch.toLatin1());
        } else {
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    }
}

QColor colour_at_top(QWidget* w) {
    const QImage image = w->grab().toImage();
    return image.pixelColor(image.width() / 2, 3);
}

}  // namespace

class TestStatementsDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServer> server;
    std::unique_ptr<StatementsBackend> backend;

    std::vector<RecordedRequest> requests(const char* file) {
        return server->requests_to(std::string("/api/") + file);
    }
    size_t changes_sent() {
        return requests("add_statement.php").size() + requests("update_statement.php").size() +
               requests("delete_statement.php").size();
    }
    // The dialog as the reception list shows it: shown, right to left, with two statements.
    std::unique_ptr<StatementsDialog> open_dialog(const Json& reception_id = 42) {
        auto d = std::make_unique<StatementsDialog>(reception_id);
        d->setLayoutDirection(Qt::RightToLeft);
        d->show();
        if (!QTest::qWaitForWindowExposed(d.get())) return nullptr;
        return d;
    }
    void click(QWidget* w) {
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QTest::mouseClick(w, Qt::LeftButton);
    }
    void type_into(QTextEdit* field, const QString& text) {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Delete);
        type_text(field, text);
    }
    void verify_add_mode(StatementsDialog& d, bool fields_empty) {
        QVERIFY(d.editing_statement_id.is_null());
        QCOMPARE(d.btn_save->text(), ADD_TEXT);
        QVERIFY(d.btn_cancel_edit->isHidden());
        if (fields_empty) {
            QCOMPARE(d.customer_statement->toPlainText(), QString());
            QCOMPARE(d.expert_comment->toPlainText(), QString());
        }
    }

private slots:
    void init() {
        server = std::make_unique<FakeServer>();
        backend = std::make_unique<StatementsBackend>();
        backend->install(*server);
        backend->set(
            Json::array({statement(3, "صدای ترمز", "بررسی لنت"), statement("4", "لرزش فرمان", nullptr)}));
        qputenv("VELMARAN_API_URL", server->base_url("/api").toUtf8());
        api::set_current_user(7, "operator", "mvm", "clerk");
    }
    void cleanup() {
        api::clear_current_user();
        server.reset();
        backend.reset();
    }

    void builds_and_fills_the_dialog() {
        messages::Recorder rec;
        auto d = open_dialog();
        QVERIFY(d);
        QCOMPARE(d->windowTitle(), QStringLiteral("ثبت و مشاهده اظهارات - پذیرش 42"));
        QVERIFY(d->isModal());
        QCOMPARE(d->minimumSize(), QSize(700, 520));
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(d->width(), std::max(700, int(area.width() * 0.45)));
        QCOMPARE(d->height(), std::max(520, int(area.height() * 0.65)));

        const auto loads = requests("get_statements.php");
        QCOMPARE(loads.size(), size_t(1));
        QCOMPARE(loads[0].method, std::string("POST"));
        const Json body = Json::parse(loads[0].body);
        QCOMPARE(body["reception_id"], Json(42));
        QCOMPARE(body["user_id"], Json(7));

        QCOMPARE(d->lbl_count->text(), COUNT_PREFIX + "2");
        QTableWidget* t = d->table;
        QCOMPARE(t->columnCount(), 3);
        QCOMPARE(t->horizontalHeaderItem(0)->text(), QStringLiteral("شرح اظهار مشتری"));
        QCOMPARE(t->horizontalHeaderItem(1)->text(), QStringLiteral("نظر کارشناس"));
        QCOMPARE(t->horizontalHeaderItem(2)->text(), QStringLiteral("عملیات"));
        QVERIFY(t->alternatingRowColors());
        QVERIFY(t->wordWrap());
        QCOMPARE(t->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(t->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(t->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(t->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
        QCOMPARE(t->horizontalHeader()->sectionResizeMode(1), QHeaderView::Stretch);
        QCOMPARE(t->horizontalHeader()->sectionResizeMode(2), QHeaderView::ResizeToContents);
        QVERIFY(t->verticalHeader()->isHidden());

        QCOMPARE(t->rowCount(), 2);
        QCOMPARE(cell_text(*d, 0, 0), QStringLiteral("صدای ترمز"));
        QCOMPARE(cell_text(*d, 0, 1), QStringLiteral("بررسی لنت"));
        QCOMPARE(cell_text(*d, 1, 0), QStringLiteral("لرزش فرمان"));
        QCOMPARE(cell_text(*d, 1, 1), QString());  // null comment
        // The id as the backend sent it, in both text cells.
        for (int c = 0; c < 2; ++c) {
            QCOMPARE(t->item(0, c)->data(Qt::UserRole).toLongLong(), 3LL);
            QCOMPARE(t->item(0, c)->data(Qt::UserRole).typeId(), QMetaType::LongLong);
            QCOMPARE(t->item(1, c)->data(Qt::UserRole), QVariant(QStringLiteral("4")));
            QCOMPARE(t->item(0, c)->textAlignment(), int(Qt::AlignTop | Qt::AlignLeft));
            QVERIFY(!(t->item(0, c)->flags() & Qt::ItemIsEditable) ||
                    t->editTriggers() == QAbstractItemView::NoEditTriggers);
        }

        // The actions cell: delete first (at the right in the right-to-left cell), then edit.
        QWidget* cell = t->cellWidget(0, 2);
        QVERIFY(cell);
        QCOMPARE(cell->layoutDirection(), Qt::RightToLeft);
        QVERIFY(cell->minimumWidth() >= 150 && cell->minimumHeight() >= 36);
        auto* row = qobject_cast<QHBoxLayout*>(cell->layout());
        QVERIFY(row);
        QCOMPARE(row->contentsMargins(), QMargins(2, 2, 2, 2));
        QCOMPARE(row->spacing(), 4);
        auto* first = qobject_cast<QPushButton*>(row->itemAt(0)->widget());
        auto* second = qobject_cast<QPushButton*>(row->itemAt(1)->widget());
        QVERIFY(first && second);
        QCOMPARE(first->text(), QStringLiteral("حذف"));
        QCOMPARE(second->text(), QStringLiteral("ویرایش"));
        QCOMPARE(first->size(), QSize(60, 30));
        QCOMPARE(second->size(), QSize(78, 30));
        QVERIFY(first->mapTo(cell, QPoint(0, 0)).x() > second->mapTo(cell, QPoint(0, 0)).x());
        QCOMPARE(first->cursor().shape(), Qt::PointingHandCursor);

        QCOMPARE(d->btn_save->text(), ADD_TEXT);
        QVERIFY(d->btn_save->minimumHeight() >= 45);
        QCOMPARE(d->btn_save->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(d->btn_cancel_edit->text(), QStringLiteral("انصراف از ویرایش"));
        QVERIFY(d->btn_cancel_edit->isHidden());
        QVERIFY(d->customer_statement->minimumHeight() >= 70);
        QCOMPARE(d->customer_statement->sizePolicy().verticalPolicy(), QSizePolicy::MinimumExpanding);
        QCOMPARE(d->expert_comment->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(rec.count(), 0);
    }

    // Opened without a parent, the dialog wears the desk's dark palette itself: the forms'
    // green save while it adds, amber while it stores an edit, the grey cancel beside it.
    void wears_the_desk_dark_palette() {
        messages::Recorder rec;
        auto d = open_dialog();
        QVERIFY(d);
        QVERIFY(!d->parentWidget());
        QCOMPARE(colour_at_top(row_button(*d, 0, "btn_row_edit")), QColor("#2563eb"));
        QCOMPARE(colour_at_top(row_button(*d, 0, "btn_row_delete")), QColor("#dc2626"));
        const auto middle = [](QWidget* w) {
            const QImage image = w->grab().toImage();
            return image.pixelColor(image.width() / 2, image.height() / 2);
        };
        const QColor adding = middle(d->btn_save);
        QVERIFY2(adding.green() > adding.red() + 60 && adding.green() > adding.blue(),
                 qPrintable(adding.name()));
        click(row_button(*d, 0, "btn_row_edit"));
        const QColor editing = middle(d->btn_save);
        QVERIFY2(editing.red() > editing.green() && editing.green() > editing.blue() + 60,
                 qPrintable(editing.name()));
        QCOMPARE(middle(d->btn_cancel_edit), QColor("#334155"));
        click(d->btn_cancel_edit);
        const QColor again = middle(d->btn_save);  // green again (the pointer may hover it now)
        QVERIFY2(again.green() > again.red() + 60 && again.green() > again.blue(), qPrintable(again.name()));
    }

    void no_statements_shows_a_count_of_0() {
        messages::Recorder rec;
        backend->set(Json::array());
        auto d = open_dialog();
        QVERIFY(d);
        QCOMPARE(d->lbl_count->text(), COUNT_PREFIX + "0");
        QCOMPARE(d->table->rowCount(), 0);
        QVERIFY(d->banner->isHidden());
        QCOMPARE(rec.count(), 0);
    }

    // A load that fails is not "no statements": a count of 0 would send the clerk to type them
    // again. The dialog says they could not be read; the banner's retry, or opening the dialog
    // again, shows them once the backend answers.
    void failed_load_says_so_until_a_reload_succeeds_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("said");
        QTest::newRow("backend unreachable") << "unreachable"
                                             << "⚠️ اظهارات از سرور خوانده نشد؛ ارتباط با سرور را بررسی "
                                                "کنید.";
        QTest::newRow("no JSON") << "html"
                                 << "⚠️ اظهارات از سرور خوانده نشد؛ ارتباط با سرور را بررسی "
                                    "کنید.";
        QTest::newRow("backend refuses")
            << "refusal"
            << "⚠️ اظهارات از سرور خوانده نشد: دسترسی ندارید";
    }
    void failed_load_says_so_until_a_reload_succeeds() {
        QFETCH(QString, failure);
        QFETCH(QString, said);
        messages::Recorder rec;
        const QByteArray good_url = qgetenv("VELMARAN_API_URL");
        if (failure == "unreachable") qputenv("VELMARAN_API_URL", "http://127.0.0.1:9/api");
        if (failure == "html")
            server->set_reply("/api/get_statements.php", CannedReply::json("<html>bad gateway</html>", 502));
        if (failure == "refusal")
            server->set_reply("/api/get_statements.php",
                              CannedReply::json(R"({"status": "error", "message": "دسترسی ندارید"})"));

        auto d = open_dialog();
        QVERIFY(d);
        QCOMPARE(d->table->rowCount(), 0);
        QVERIFY(!d->lbl_count->text().endsWith("0"));
        QVERIFY(!d->lbl_count->text().endsWith(QStringLiteral("۰")));
        QVERIFY(d->banner->isVisible());
        QCOMPARE(d->banner->lbl_text->text(), said);
        QCOMPARE(rec.count(), 0);

        // The backend answers again: the banner's retry shows the statements.
        qputenv("VELMARAN_API_URL", good_url);
        backend->install(*server);
        click(d->banner->btn_retry);
        QCOMPARE(d->table->rowCount(), 2);
        QCOMPARE(d->lbl_count->text(), COUNT_PREFIX + "2");
        QVERIFY(d->banner->isHidden());
        QCOMPARE(rec.count(), 0);

        // Reopened, it shows them at once.
        auto again = open_dialog();
        QVERIFY(again);
        QCOMPARE(again->table->rowCount(), 2);
        QVERIFY(again->banner->isHidden());
    }

    // An add that the backend stored, followed by a reload that fails, says the list could not
    // be read rather than showing an empty one.
    void failed_reload_after_an_add_says_so() {
        messages::Recorder rec;
        auto d = open_dialog();
        QVERIFY(d);
        server->set_handler("/api/add_statement.php", [this](const RecordedRequest&) {
            server->set_reply("/api/get_statements.php", CannedReply::json("<html>down</html>", 503));
            return CannedReply::json(R"({"status": "success"})");
        });
        type_into(d->customer_statement, QStringLiteral("بوق"));
        click(d->btn_save);
        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().kind, messages::Kind::Information);
        QCOMPARE(d->table->rowCount(), 0);
        QVERIFY(d->banner->isVisible());
        QVERIFY(!d->lbl_count->text().endsWith("0"));
    }

    // Every row's buttons stand whole inside the actions column, and the rows are as high as
    // their contents: on the first opening, on a later one, and after an add.
    void rows_and_actions_column_fit_their_cells() {
        messages::Recorder rec;
        // Texts of a line each in the shown dialog, several in a table not yet laid out.
        backend->set(Json::array({statement(3, "صدای ترمز در سرعت پایین و لرزش فرمان", "لنت جلو بررسی شود"),
                                  statement(4, "چراغ چک موتور روشن است", nullptr)}));
        // What is wrong with the table as laid out now, or nothing.
        const auto misfit = [](StatementsDialog& d) -> QString {
            QTableWidget* t = d.table;
            QHeaderView* h = t->horizontalHeader();
            const int left = h->sectionViewportPosition(2);
            const int right = left + h->sectionSize(2);
            for (int row = 0; row < t->rowCount(); ++row) {
                const int top = t->rowViewportPosition(row);
                for (const char* name : {"btn_row_edit", "btn_row_delete"}) {
                    QPushButton* b = row_button(d, row, name);
                    if (!b) return QStringLiteral("row %1 has no %2").arg(row).arg(name);
                    const QRect r(b->mapTo(t->viewport(), QPoint(0, 0)), b->size());
                    if (r.left() < left || r.right() >= right)
                        return QStringLiteral("row %1 %2 at x %3..%4, the column at %5..%6")
                            .arg(row)
                            .arg(name)
                            .arg(r.left())
                            .arg(r.right())
                            .arg(left)
                            .arg(right - 1);
                    if (r.top() < top || r.bottom() >= top + t->rowHeight(row))
                        return QStringLiteral("row %1 %2 at y %3..%4, the row at %5..%6")
                            .arg(row)
                            .arg(name)
                            .arg(r.top())
                            .arg(r.bottom())
                            .arg(top)
                            .arg(top + t->rowHeight(row) - 1);
                }
                // One line of text beside the buttons: no more than the buttons' cell and a little,
                // and what the row's contents ask for at the columns' present widths.
                const int wanted = static_cast<const QAbstractItemView*>(t)->sizeHintForRow(row);
                if (t->rowHeight(row) > 60 || t->rowHeight(row) != wanted)
                    return QStringLiteral("row %1 is %2 px high, its contents ask for %3")
                        .arg(row)
                        .arg(t->rowHeight(row))
                        .arg(wanted);
            }
            return QString();
        };
        const auto verify_fit = [&misfit](StatementsDialog& d, const QString& when) {
            QString problem;
            (void)QTest::qWaitFor([&] { return (problem = misfit(d)).isEmpty(); }, 3000);
            QVERIFY2(problem.isEmpty(), qPrintable(when + ": " + problem));
        };
        for (const QString& when : {QStringLiteral("first opening"), QStringLiteral("later opening")}) {
            StatementsDialog d(42);
            d.setLayoutDirection(Qt::RightToLeft);
            d.show();
            QVERIFY(QTest::qWaitForWindowExposed(&d));
            verify_fit(d, when);
            if (QTest::currentTestFailed()) return;
        }
        auto d = open_dialog();
        QVERIFY(d);
        type_into(d->customer_statement, QStringLiteral("بوق"));
        click(d->btn_save);
        QCOMPARE(d->table->rowCount(), 3);
        verify_fit(*d, QStringLiteral("after an add"));
    }

    void answer_shapes_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("warning");  // empty: none
        QTest::newRow("list") << R"([{"id": 1}, {"id": 2}])" << 2 << "";
        QTest::newRow("success record") << R"({"status": "success", "data": [{"id": 1}]})" << 1 << "";
        QTest::newRow("success without data") << R"({"status": "success"})" << 0 << "";
        QTest::newRow("success with null data") << R"({"status": "success", "data": null})" << 0 << "";
        QTest::newRow("ok is not success")
            << R"({"status": "ok", "data": [{"id": 1}]})" << 0 << "خطا در دریافت اظهارات.";
        QTest::newRow("error with message")
            << R"({"status": "error", "message": "دسترسی ندارید"})" << 0 << "دسترسی ندارید";
        QTest::newRow("number") << "5" << 0 << "";
        QTest::newRow("null") << "null" << 0 << "";
    }
    void answer_shapes() {
        QFETCH(QString, answer);
        QFETCH(int, count);
        QFETCH(QString, warning);
        messages::Recorder rec;
        auto d = open_dialog();
        QVERIFY(d);
        rec.clear();
        const Json list = d->statements_from_answer(Json::parse(answer.toStdString()));
        QVERIFY(list.is_array());
        QCOMPARE(int(list.size()), count);
        if (warning.isEmpty()) {
            QCOMPARE(rec.count(), 0);
        } else {
            QCOMPARE(rec.count(), 1);
            QCOMPARE(rec.last().kind, messages::Kind::Warning);
            QCOMPARE(rec.last().title, QStringLiteral("خطا"));
            QCOMPARE(rec.last().text, warning);
        }
    }

    void blank_fields_warn_and_send_nothing() {
        messages::Recorder rec;
        auto d = open_dialog();
        QVERIFY(d);
        type_into(d->customer_statement, QStringLiteral("   "));
        type_into(d->expert_comment, QStringLiteral(" \t "));
        QTest::keyClick(d->expert_comment, Qt::Key_Return);
        click(d->btn_save);
        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().kind, messages::Kind::Warning);
        QCOMPARE(rec.last().title, QStringLiteral("اخطار"));
        QCOMPARE(rec.last().text,
                 QStringLiteral("لطفاً حداقل یکی از فیلدهای اظهار مشتری یا نظر کارشناس را پر کنید."));
        QCOMPARE(changes_sent(), size_t(0));
        QCOMPARE(d->table->rowCount(), 2);
    }

    void adding_sends_trimmed_texts_data() {
        QTest::addColumn<QString>("customer");
        QTest::addColumn<QString>("expert");
        QTest::addColumn<QString>("sent_customer");
        QTest::addColumn<QString>("sent_expert");
        QTest::newRow("both") << "  صدای موتور "
                              << "تعویض تسمه"
                              << "صدای موتور"
                              << "تعویض تسمه";
        QTest::newRow("only the customer") << "روغن ریزی"
                                           << "   "
                                           << "روغن ریزی"
                                           << "";
        QTest::newRow("only the expert comment") << ""
                                                 << "  نیاز به بررسی"
                                                 << ""
                                                 << "نیاز به بررسی";
    }
    void adding_sends_trimmed_texts() {
        QFETCH(QString, customer);
        QFETCH(QString, expert);
        QFETCH(QString, sent_customer);
        QFETCH(QString, sent_expert);
        messages::Recorder rec;
        auto d = open_dialog();
        QVERIFY(d);
        type_into(d->customer_statement, customer);
        type_into(d->expert_comment, expert);
        click(d->btn_save);

        const auto adds = requests("add_statement.php");
        QCOMPARE(adds.size(), size_t(1));
        const Json body = Json::parse(adds[0].body);
        QCOMPARE(body["reception_id"], Json(42));
        QCOMPARE(body["customer_statement"], core::to_json(sent_customer));
        QCOMPARE(body["expert_comment"], core::to_json(sent_expert));

        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().kind, messages::Kind::Information);
        QCOMPARE(rec.last().title, QStringLiteral("عملیات موفق"));
        QCOMPARE(rec.last().text, QStringLiteral("اظهار جدید با موفقیت در سرور ذخیره شد."));
        verify_add_mode(*d, true);
        // Reloaded from the backend: the new statement where the backend puts it (on top).
        QCOMPARE(requests("get_statements.php").size(), size_t(2));
        QCOMPARE(d->lbl_count->text(), COUNT_PREFIX + "3");
        QCOMPARE(d->table->rowCount(), 3);
        QCOMPARE(cell_text(*d, 0, 0), sent_customer);
        QCOMPARE(cell_text(*d, 0, 1), sent_expert);
        QCOMPARE(d->table->item(0, 0)->data(Qt::UserRole).toLongLong(), 100LL);
    }

    void failed_add_keeps_the_texts() {
        messages::Recorder rec;
        backend->add_reply = R"({"status": "error", "message": "نامعتبر"})";
        auto d = open_dialog();
        QVERIFY(d);
        type_into(d->customer_statement, QStringLiteral("صدا"));
        click(d->btn_save);
        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().kind, messages::Kind::Warning);
        QCOMPARE(rec.last().title, QStringLiteral("خطا"));
        QCOMPARE(rec.last().text, QStringLiteral("خطا در ارتباط با سرور یا ثبت اطلاعات."));
        QCOMPARE(d->customer_statement->toPlainText(), QStringLiteral("صدا"));
        verify_add_mode(*d, false);
        QCOMPARE(requests("get_statements.php").size(), size_t(1));
    }

    void editing_a_row_and_saving_it() {
        messages::Recorder rec;
        auto d = open_dialog();
        QVERIFY(d);
        QApplication::setActiveWindow(d.get());
        click(row_button(*d, 1, "btn_row_edit"));
        QCOMPARE(rec.count(), 0);
        QCOMPARE(d->editing_statement_id, Json("4"));
        QCOMPARE(d->customer_statement->toPlainText(), QStringLiteral("لرزش فرمان"));
        QCOMPARE(d->expert_comment->toPlainText(), QString());
        QCOMPARE(d->btn_save->text(), EDIT_TEXT);
        QVERIFY(!d->btn_cancel_edit->isHidden());
        QCOMPARE(d->table->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(d->table->selectionModel()->selectedRows()[0].row(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(d->customer_statement->hasFocus(), 2000);

        type_into(d->expert_comment, QStringLiteral("بالانس چرخ"));
        click(d->btn_save);
        const auto updates = requests("update_statement.php");
        QCOMPARE(updates.size(), size_t(1));
        const Json body = Json::parse(updates[0].body);
        QCOMPARE(body["id"], Json("4"));
        QCOMPARE(body["customer_statement"], Json("لرزش فرمان"));
        QCOMPARE(body["expert_comment"], Json("بالانس چرخ"));
        QCOMPARE(requests("add_statement.php").size(), size_t(0));

        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().kind, messages::Kind::Information);
        QCOMPARE(rec.last().title, QStringLiteral("عملیات موفق"));
        QCOMPARE(rec.last().text, QStringLiteral("اظهار با موفقیت ویرایش شد"));
        verify_add_mode(*d, true);
        QVERIFY(!d->table->selectionModel()->hasSelection());
        QCOMPARE(cell_text(*d, 1, 1), QStringLiteral("بالانس چرخ"));
    }

    void backend_message_of_an_update_is_shown() {
        messages::Recorder rec;
        backend->update_reply = R"({"status": "success", "message": "به روز شد"})";
        auto d = open_dialog();
        QVERIFY(d);
        click(row_button(*d, 0, "btn_row_edit"));
        click(d->btn_save);
        QCOMPARE(rec.last().text, QStringLiteral("به روز شد"));
        verify_add_mode(*d, true);
    }

    void switching_and_cancelling_edits() {
        messages::Recorder rec;
        auto d = open_dialog();
        QVERIFY(d);
        click(row_button(*d, 0, "btn_row_edit"));
        QCOMPARE(d->editing_statement_id, Json(3));
        type_into(d->customer_statement, QStringLiteral("تغییر نیمه کاره"));
        click(row_button(*d, 1, "btn_row_edit"));  // another row: its texts replace the fields
        QCOMPARE(d->editing_statement_id, Json("4"));
        QCOMPARE(d->customer_statement->toPlainText(), QStringLiteral("لرزش فرمان"));
        QCOMPARE(d->table->selectionModel()->selectedRows()[0].row(), 1);

        click(d->btn_cancel_edit);
        verify_add_mode(*d, true);
        QVERIFY(!d->table->selectionModel()->hasSelection());
        QCOMPARE(changes_sent(), size_t(0));
        QCOMPARE(rec.count(), 0);
    }

    void failed_update_keeps_texts_and_mode_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("shown");
        QTest::newRow("backend message") << R"({"status": "error", "message": "اظهار قفل است"})"
                                         << "اظهار قفل است";
        QTest::newRow("no message") << R"({"status": "failed"})"
                                    << "خطا در ویرایش اظهار";
    }
    void failed_update_keeps_texts_and_mode() {
        QFETCH(QString, reply);
        QFETCH(QString, shown);
        messages::Recorder rec;
        backend->update_reply = reply.toStdString();
        auto d = open_dialog();
        QVERIFY(d);
        click(row_button(*d, 0, "btn_row_edit"));
        type_into(d->customer_statement, QStringLiteral("متن تازه"));
        click(d->btn_save);
        QCOMPARE(requests("update_statement.php").size(), size_t(1));
        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().kind, messages::Kind::Warning);
        QCOMPARE(rec.last().title, QStringLiteral("خطا"));
        QCOMPARE(rec.last().text, shown);
        QCOMPARE(d->editing_statement_id, Json(3));
        QCOMPARE(d->btn_save->text(), EDIT_TEXT);
        QVERIFY(!d->btn_cancel_edit->isHidden());
        QCOMPARE(d->customer_statement->toPlainText(), QStringLiteral("متن تازه"));
        QCOMPARE(d->expert_comment->toPlainText(), QStringLiteral("بررسی لنت"));
    }

    void deleting_the_row_in_edit_returns_to_add_mode() {
        messages::Recorder rec;
        auto d = open_dialog();
        QVERIFY(d);
        click(row_button(*d, 0, "btn_row_edit"));
        rec.set_next_answer(QMessageBox::Yes);
        click(row_button(*d, 0, "btn_row_delete"));
        const auto deletes = requests("delete_statement.php");
        QCOMPARE(deletes.size(), size_t(1));
        QCOMPARE(Json::parse(deletes[0].body)["id"], Json(3));
        QCOMPARE(rec.count(), 2);
        QCOMPARE(rec.shown()[0].kind, messages::Kind::Question);
        QCOMPARE(rec.shown()[0].title, QStringLiteral("تأیید حذف"));
        QCOMPARE(rec.shown()[0].text, DELETE_QUESTION);
        QCOMPARE(rec.last().kind, messages::Kind::Information);
        QCOMPARE(rec.last().title, QStringLiteral("عملیات موفق"));
        QCOMPARE(rec.last().text, QStringLiteral("اظهار با موفقیت حذف شد"));
        verify_add_mode(*d, true);
        QCOMPARE(d->table->rowCount(), 1);
        QCOMPARE(d->lbl_count->text(), COUNT_PREFIX + "1");
        QCOMPARE(cell_text(*d, 0, 0), QStringLiteral("لرزش فرمان"));
    }

    void deleting_another_row_stays_in_edit_mode() {
        messages::Recorder rec;
        auto d = open_dialog();
        QVERIFY(d);
        click(row_button(*d, 1, "btn_row_edit"));  // edit "4", the second row
        type_into(d->expert_comment, QStringLiteral("در حال نوشتن"));
        rec.set_next_answer(QMessageBox::Yes);
        click(row_button(*d, 0, "btn_row_delete"));  // delete "3", the row above it
        QCOMPARE(requests("delete_statement.php").size(), size_t(1));
        QCOMPARE(d->editing_statement_id, Json("4"));
        QCOMPARE(d->btn_save->text(), EDIT_TEXT);
        QVERIFY(!d->btn_cancel_edit->isHidden());
        QCOMPARE(d->customer_statement->toPlainText(), QStringLiteral("لرزش فرمان"));
        QCOMPARE(d->expert_comment->toPlainText(), QStringLiteral("در حال نوشتن"));
        // The edited statement moved up a row; it is still found and saved under its id.
        QCOMPARE(d->find_row_by_statement_id(Json("4")), 0);
        click(d->btn_save);
        const auto updates = requests("update_statement.php");
        QCOMPARE(updates.size(), size_t(1));
        QCOMPARE(Json::parse(updates[0].body)["id"], Json("4"));
        QCOMPARE(cell_text(*d, 0, 1), QStringLiteral("در حال نوشتن"));
        verify_add_mode(*d, true);
    }

    void declined_delete_changes_nothing_data() {
        QTest::addColumn<int>("answer");  // -1: nothing scripted, the default button answers
        QTest::newRow("No") << int(QMessageBox::No);
        QTest::newRow("closed") << int(QMessageBox::NoButton);
        QTest::newRow("escape") << int(QMessageBox::Cancel);
        QTest::newRow("Return takes the default") << -1;
    }
    void declined_delete_changes_nothing() {
        QFETCH(int, answer);
        messages::Recorder rec;
        auto d = open_dialog();
        QVERIFY(d);
        click(row_button(*d, 1, "btn_row_edit"));
        if (answer >= 0) rec.set_next_answer(static_cast<QMessageBox::StandardButton>(answer));
        click(row_button(*d, 1, "btn_row_delete"));
        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().kind, messages::Kind::Question);
        QCOMPARE(requests("delete_statement.php").size(), size_t(0));
        QCOMPARE(requests("get_statements.php").size(), size_t(1));
        QCOMPARE(d->table->rowCount(), 2);
        QCOMPARE(d->editing_statement_id, Json("4"));
        QCOMPARE(d->btn_save->text(), EDIT_TEXT);
    }

    void failed_delete_warns_and_keeps_the_mode() {
        messages::Recorder rec;
        backend->delete_reply = R"({"status": "error", "message": "حذف مجاز نیست"})";
        auto d = open_dialog();
        QVERIFY(d);
        click(row_button(*d, 0, "btn_row_edit"));
        rec.set_next_answer(QMessageBox::Yes);
        click(row_button(*d, 0, "btn_row_delete"));
        QCOMPARE(rec.count(), 2);
        QCOMPARE(rec.last().kind, messages::Kind::Warning);
        QCOMPARE(rec.last().title, QStringLiteral("خطا"));
        QCOMPARE(rec.last().text, QStringLiteral("حذف مجاز نیست"));
        QCOMPARE(d->editing_statement_id, Json(3));
        QCOMPARE(d->table->rowCount(), 2);
        QCOMPARE(requests("get_statements.php").size(), size_t(1));
    }

    void ids_are_found_by_their_text_form() {
        messages::Recorder rec;
        backend->set(
            Json::array({statement(12, "a", "b"), statement("7", "c", "d"), statement(nullptr, "e", "f")}));
        auto d = open_dialog();
        QVERIFY(d);
        QCOMPARE(d->find_row_by_statement_id(Json("12")), 0);
        QCOMPARE(d->find_row_by_statement_id(Json(12)), 0);
        QCOMPARE(d->find_row_by_statement_id(Json(7)), 1);
        QCOMPARE(d->find_row_by_statement_id(Json("7")), 1);
        QCOMPARE(d->find_row_by_statement_id(Json(99)), -1);
        // A row without an item in its first cell is skipped.
        d->table->insertRow(0);
        QCOMPARE(d->find_row_by_statement_id(Json("12")), 1);
        // Editing through the text form finds the row stored as a number.
        d->start_edit_statement(Json("12"));
        QCOMPARE(rec.count(), 0);
        QCOMPARE(d->customer_statement->toPlainText(), QStringLiteral("a"));
    }

    void empty_and_unknown_ids_are_refused_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("warning");
        QTest::newRow("edit null") << "edit"
                                   << "null"
                                   << "شناسه اظهار نامعتبر است.";
        QTest::newRow("edit empty") << "edit"
                                    << "\"\""
                                    << "شناسه اظهار نامعتبر است.";
        QTest::newRow("edit unknown") << "edit"
                                      << "55"
                                      << "رکورد موردنظر در جدول پیدا نشد.";
        QTest::newRow("delete null") << "delete"
                                     << "null"
                                     << "شناسه اظهار برای حذف نامعتبر است.";
        QTest::newRow("delete empty") << "delete"
                                      << "\"\""
                                      << "شناسه اظهار برای حذف نامعتبر است.";
        QTest::newRow("update without id") << "update"
                                           << "null"
                                           << "شناسه اظهار برای ویرایش نامعتبر است.";
    }
    void empty_and_unknown_ids_are_refused() {
        QFETCH(QString, action);
        QFETCH(QString, id);
        QFETCH(QString, warning);
        messages::Recorder rec;
        auto d = open_dialog();
        QVERIFY(d);
        const Json value = Json::parse(id.toStdString());
        if (action == "edit") d->start_edit_statement(value);
        if (action == "delete") d->delete_statement(value);
        if (action == "update") d->update_current_statement(QStringLiteral("x"), QStringLiteral("y"));
        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().kind, messages::Kind::Warning);
        QCOMPARE(rec.last().title, QStringLiteral("خطا"));
        QCOMPARE(rec.last().text, warning);
        QCOMPARE(changes_sent(), size_t(0));
        verify_add_mode(*d, true);
    }

    void a_row_without_an_id_cannot_be_edited_or_deleted() {
        messages::Recorder rec;
        backend->set(Json::array({statement(nullptr, "بی شناسه", "")}));
        auto d = open_dialog();
        QVERIFY(d);
        click(row_button(*d, 0, "btn_row_edit"));
        QCOMPARE(rec.last().text, QStringLiteral("شناسه اظهار نامعتبر است."));
        click(row_button(*d, 0, "btn_row_delete"));
        QCOMPARE(rec.last().text, QStringLiteral("شناسه اظهار برای حذف نامعتبر است."));
        QCOMPARE(rec.count(), 2);
        QCOMPARE(changes_sent(), size_t(0));
    }

    // Esc with an edit not saved asks first; the default keeps the dialog and the texts, and a
    // Yes closes it without sending anything.
    void escape_in_edit_mode_asks_first() {
        messages::Recorder rec;
        auto d = open_dialog();
        QVERIFY(d);
        click(row_button(*d, 0, "btn_row_edit"));
        type_into(d->customer_statement, QStringLiteral("نوشته نشده"));
        QTest::keyClick(d->customer_statement, Qt::Key_Escape);
        QCOMPARE(rec.count(), 1);
        QCOMPARE(rec.last().kind, messages::Kind::Question);
        QVERIFY(d->isVisible());
        QCOMPARE(d->customer_statement->toPlainText(), QStringLiteral("نوشته نشده"));
        rec.set_next_answer(QMessageBox::Yes);
        QTest::keyClick(d->customer_statement, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!d->isVisible(), 2000);
        QCOMPARE(d->result(), int(QDialog::Rejected));
        QCOMPARE(changes_sent(), size_t(0));
    }

    void normalizes_every_result_shape_data() {
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::newRow("success record with message")
            << R"({"status": "success", "message": "انجام شد"})" << true << "انجام شد";
        QTest::newRow("success record") << R"({"status": "success"})" << true << "S";
        QTest::newRow("success with empty message")
            << R"({"status": "success", "message": ""})" << true << "";
        QTest::newRow("ok does not count") << R"({"status": "ok"})" << false << "E";
        QTest::newRow("case matters") << R"({"status": "SUCCESS"})" << false << "E";
        QTest::newRow("error record with message")
            << R"({"status": "error", "message": "بد"})" << false << "بد";
        QTest::newRow("record without status") << R"({"message": "؟"})" << false << "؟";
        QTest::newRow("true") << "true" << true << "S";
        QTest::newRow("false") << "false" << false << "E";
        QTest::newRow("list") << R"([true, "x"])" << false << "E";
        QTest::newRow("number") << "1" << false << "E";
        QTest::newRow("null") << "null" << false << "E";
    }
    void normalizes_every_result_shape() {
        QFETCH(QString, result);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        const auto got = StatementsDialog::normalize_api_result(Json::parse(result.toStdString()),
                                                                QStringLiteral("S"), QStringLiteral("E"));
        QCOMPARE(got.first, ok);
        QCOMPARE(got.second, message);
    }

    void normalizes_pairs_and_triples() {
        using P = std::pair<bool, QString>;
        QCOMPARE(StatementsDialog::normalize_api_result(api::Pair{true, "پیام"}), (P{true, "پیام"}));
        QCOMPARE(StatementsDialog::normalize_api_result(api::Pair{false, "Connection timeout"}),
                 (P{false, "Connection timeout"}));
        QCOMPARE(StatementsDialog::normalize_api_result(api::Triple{true, "ثبت", Json(5)}), (P{true, "ثبت"}));
        QCOMPARE(StatementsDialog::normalize_api_result(Json(true)),
                 (P{true, QStringLiteral("عملیات با موفقیت انجام شد.")}));
        QCOMPARE(StatementsDialog::normalize_api_result(Json::array()),
                 (P{false, QStringLiteral("خطا در انجام عملیات.")}));
    }
};

QTEST_MAIN(TestStatementsDialog)
#include "test_statements_dialog.moc"
