// The desk's keyboard, pressed as a clerk presses it, against our real backend (velmaran-server's
// own code on a fresh SQLite file on 127.0.0.1): each shortcut does its work in its own tab or
// dialog and nothing anywhere else, on a Latin and on a Persian keyboard layout alike (a layout
// changes the text a key types, not the key).

#include <QDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolTip>
#include <QtTest>
#include <functional>
#include <memory>
#include <tuple>

#include "admin.h"
#include "desk_backend.h"
#include "models/free_customer_proxy_model.h"
#include "models/free_customer_table_model.h"
#include "models/reception_proxy_model.h"
#include "models/reception_table_model.h"
#include "support/modal_watch.h"
#include "support/typing.h"
#include "ui/analysis/analysis_tab.h"
#include "ui/free_customers/free_customer_edit_form.h"
#include "ui/free_customers/free_customer_statements_dialog.h"
#include "ui/free_customers/free_customers.h"
#include "ui/reception/reception_form.h"
#include "ui/reception/reception_list.h"
#include "ui/reception/statements_dialog.h"
#include "ui/shell/keys.h"
#include "ui/shell/main_window.h"
#include "ui/shell/messages.h"

using namespace server_testing;

namespace {

// A key as the keyboard sends it: its code, its modifiers and the text it types on the layout
// in use (Ctrl+S types "س" on a Persian layout).
struct Press {
    int key = 0;
    int modifiers = 0;
    QString text;
};

void press(QWidget* target, const Press& p) {
    QTest::sendKeyEvent(QTest::Click, target, Qt::Key(p.key), p.text, Qt::KeyboardModifiers(p.modifiers));
}

// Where the clerk's key goes: the focused widget, else the active window.
QWidget* key_target() {
    if (QWidget* w = QApplication::focusWidget()) return w;
    return QApplication::activeWindow();
}

template <class T>
T* tab_of(MainWindow& w) {
    for (int i = 0; i < w.tab_widget()->count(); ++i)
        if (auto* t = qobject_cast<T*>(w.tab_widget()->widget(i))) return t;
    return nullptr;
}

// The four working tabs of a main window, wherever they stand.
struct Tabs {
    explicit Tabs(MainWindow& w)
        : form(tab_of<ReceptionForm>(w)),
          list(tab_of<ReceptionList>(w)),
          free(tab_of<FreeCustomersWidget>(w)),
          analysis(tab_of<AnalysisTab>(w)) {}
    ReceptionForm* form;
    ReceptionList* list;
    FreeCustomersWidget* free;
    AnalysisTab* analysis;
    bool complete() const { return form && list && free && analysis; }
};

// The dialogs that save.
const char* const SAVING_DIALOGS[] = {"reception statements", "free-customer statements",
                                      "free-customer edit form", "reception edit dialog"};

// The Ctrl+letter keys the desk knows, with the letter each types on a Persian layout.
QString persian_letter(int key) {
    switch (key) {
        case Qt::Key_S:
            return QStringLiteral("س");
        case Qt::Key_F:
            return QStringLiteral("ب");
        case Qt::Key_N:
            return QStringLiteral("د");
        default:
            return {};
    }
}

}  // namespace

Q_DECLARE_METATYPE(Press)

class TestDeskKeys : public QObject {
    Q_OBJECT

    desk_testing::DeskBackend desk;
    std::unique_ptr<LiveServer>& srv = desk.srv;
    std::unique_ptr<FreeCustomerAPI>& client = desk.client;
    int marks = 0;

    // A text no other row typed.
    QString next_mark() { return QStringLiteral("mark%1").arg(++marks); }

    static Json add_reception(const QString& vin, const QString& name) {
        Json r = Json::object();
        r["vin"] = vin.toStdString();
        r["customer_name"] = name.toStdString();
        const api::Triple saved = api::save_reception(r);
        if (!saved.success) qWarning("reception not saved: %s", qPrintable(saved.message));
        return saved.value;
    }
    void add_free_customer(const QString& vin, const QString& name) {
        const std::string row =
            Json::array({{{"vin", vin.toStdString()}, {"full_name", name.toStdString()}}}).dump();
        QCOMPARE(server::admin::import_free_customers(srv->storage(), row, "mvm"), 1);
    }
    static Json first_reception_id() { return desk_testing::DeskBackend::first_reception_id(); }

    std::unique_ptr<MainWindow> open_main_window() {
        auto w = std::make_unique<MainWindow>(desk.user_id);
        w->resize(1366, 700);
        w->show();
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w.get())) return nullptr;
        return w;
    }

    static void show_active(QWidget* window) {
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

    // One of the desk's saving dialogs, open on the first stored row, with the field a test
    // types into and what the backend now keeps of that field.
    struct Opened {
        std::unique_ptr<QDialog> dialog;
        QWidget* field = nullptr;
        std::function<QString()> stored;
    };
    Opened open_dialog(const QString& kind) {
        Opened o;
        if (kind == "reception statements") {
            const Json id = first_reception_id();
            auto* d = new StatementsDialog(id);
            o.dialog.reset(d);
            o.field = d->customer_statement;
            o.stored = [id] {
                QString all;
                for (const Json& s : api::get_statements(id))
                    all += QString::fromStdString(s.value("customer_statement", std::string())) + "|";
                return all;
            };
        } else if (kind == "free-customer statements") {
            const Json id = desk.first_free_customer_id();
            client->add_statement(id, QStringLiteral("صدای موتور"));
            auto* d = new FreeCustomerStatementsDialog(id, QStringLiteral("قدیمی"), client.get());
            o.dialog.reset(d);
            o.field = d->cards().isEmpty() ? nullptr : d->cards().front().txt_expert;
            o.stored = [this, id] {
                QString all;
                for (const Json& s : client->get_statements(id))
                    all += QString::fromStdString(s.value("expert_comment", std::string())) + "|";
                return all;
            };
        } else if (kind == "free-customer edit form") {
            const Json id = desk.first_free_customer_id();
            auto* d = new FreeCustomerEditForm(client->get_by_id(id), nullptr, client.get());
            o.dialog.reset(d);
            o.field = d->txt_name;
            o.stored = [this, id] { return QString::fromStdString(client->get_by_id(id).dump()); };
        } else if (kind == "reception edit dialog") {
            const Json id = first_reception_id();
            auto* d = new QDialog;
            auto* form = new ReceptionForm(*api::get_reception_by_id(id), d);
            hold_in_dialog(*d, form);
            o.dialog.reset(d);
            o.field = form->customer_name;
            o.stored = [id] {
                const auto r = api::get_reception_by_id(id);
                return r ? QString::fromStdString(r->dump()) : QString();
            };
        }
        return o;
    }
private slots:
    void initTestCase() {
        desk.start();
        add_reception("NAAP41FE9KJ000001", QStringLiteral("رضا احمدی"));
        add_reception("NAAP41FE9KJ000002", QStringLiteral("مریم کریمی"));
        add_free_customer("NAS611329P0000001", QStringLiteral("قدیمی"));
    }
    void cleanupTestCase() { desk.stop(); }

    // Every shortcut of the main window, in the tab it belongs to and in one it does not.
    void main_window_shortcuts_data() {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<Press>("key");
        QTest::addColumn<QString>("expect");
        struct Case {
            const char* tab;
            int key;
            int modifiers;
            const char* expect;
        };
        const Case cases[] = {
            {"form", Qt::Key_S, Qt::ControlModifier, "saved"},
            {"list", Qt::Key_S, Qt::ControlModifier, "nothing"},
            {"free", Qt::Key_S, Qt::ControlModifier, "nothing"},
            {"list", Qt::Key_F, Qt::ControlModifier, "search focused"},
            {"free", Qt::Key_F, Qt::ControlModifier, "search focused"},
            {"analysis", Qt::Key_F, Qt::ControlModifier, "search focused"},
            {"form", Qt::Key_F, Qt::ControlModifier, "nothing"},
            {"free", Qt::Key_N, Qt::ControlModifier, "new reception"},
            {"list", Qt::Key_N, Qt::ControlModifier, "new reception"},
            {"list", Qt::Key_F5, 0, "reloaded"},
            {"free", Qt::Key_F5, 0, "reloaded"},
            {"form", Qt::Key_F5, 0, "nothing"},
            {"list", Qt::Key_Return, 0, "row opened"},
            {"free", Qt::Key_Return, 0, "row opened"},
            {"free", Qt::Key_Enter, Qt::KeypadModifier, "row opened"},
        };
        for (const Case& c : cases) {
            const QString name = QStringLiteral("%1 %2 in %3")
                                     .arg(c.expect, QKeySequence(c.key | c.modifiers).toString(), c.tab);
            QTest::newRow(qPrintable(name + " (latin)"))
                << QString(c.tab) << Press{c.key, c.modifiers, QString()} << QString(c.expect);
            if (const QString fa = persian_letter(c.key); !fa.isEmpty())
                QTest::newRow(qPrintable(name + " (persian layout)"))
                    << QString(c.tab) << Press{c.key, c.modifiers, fa} << QString(c.expect);
        }
    }
    void main_window_shortcuts() {
        QFETCH(QString, tab);
        QFETCH(Press, key);
        QFETCH(QString, expect);
        messages::Recorder rec;
        auto w = open_main_window();
        QVERIFY(w);
        const Tabs tabs(*w);
        QVERIFY(tabs.complete());
        auto [form, list, free, analysis] = std::tuple(tabs.form, tabs.list, tabs.free, tabs.analysis);

        // The tab in front, with the focus where the clerk last worked in it.
        QWidget* search = nullptr;
        QTableView* table = nullptr;
        QWidget* focus = nullptr;
        QString vin;
        if (tab == "form") {
            w->tab_widget()->setCurrentWidget(form);
            vin = QStringLiteral("NAAP41FE9KJ1%1").arg(100 + marks, 5, 10, QChar('0'));
            testing_support::type_text(form->vin, vin);
            testing_support::type_text(form->customer_name, next_mark());
            focus = form->customer_name;
        } else if (tab == "list") {
            w->tab_widget()->setCurrentWidget(list);
            search = list->search;
            table = list->table;
        } else if (tab == "free") {
            w->tab_widget()->setCurrentWidget(free);
            search = free->txt_search;
            table = free->table;
        } else {
            w->tab_widget()->setCurrentWidget(analysis);
            search = analysis->txt_chassis;
            focus = analysis->txt_km;
        }
        if (table) {
            QTRY_VERIFY_WITH_TIMEOUT(table->model()->rowCount() > 0, 5000);
            table->setFocus();
            table->setCurrentIndex(table->model()->index(0, 0));
            focus = table;
        }
        focus->setFocus();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), focus, 2000);
        const int tab_index = w->tab_widget()->currentIndex();
        const int rows_before = table ? table->model()->rowCount() : 0;
        const int64_t receptions_before = srv->count("SELECT COUNT(*) FROM receptions");

        QString opened_vin;
        QPointer<QTimer> watch;
        if (expect == "reloaded") {
            // A car the view does not show yet, stored behind its back.
            if (tab == "list")
                add_reception(QStringLiteral("NAAP41FE9KJ2%1").arg(marks++, 5, 10, QChar('0')), next_mark());
            else
                add_free_customer(QStringLiteral("NAS611329P2%1").arg(marks++, 6, 10, QChar('0')),
                                  next_mark());
        }
        if (expect == "row opened") {
            watch = testing_support::on_next_modal([&](QWidget* modal) {
                if (auto* fc = qobject_cast<FreeCustomerEditForm*>(modal)) opened_vin = fc->txt_vin->text();
                if (auto* rf = modal->findChild<ReceptionForm*>()) opened_vin = rf->vin->text();
                static_cast<QDialog*>(modal)->reject();
            });
        }

        press(key_target(), key);

        if (expect == "saved") {
            QCOMPARE(srv->count("SELECT COUNT(*) FROM receptions"), receptions_before + 1);
            QCOMPARE(rec.last().kind, messages::Kind::Information);
        } else if (expect == "nothing") {
            QCOMPARE(rec.count(), 0);
            QCOMPARE(w->tab_widget()->currentIndex(), tab_index);
            QCOMPARE(QApplication::focusWidget(), focus);
            QCOMPARE(srv->count("SELECT COUNT(*) FROM receptions"), receptions_before);
        } else if (expect == "search focused") {
            QCOMPARE(QApplication::focusWidget(), search);
            QCOMPARE(w->tab_widget()->currentIndex(), tab_index);
        } else if (expect == "new reception") {
            QCOMPARE(w->tab_widget()->currentWidget(), form);
            QCOMPARE(QApplication::focusWidget(), form->heram_number);
        } else if (expect == "reloaded") {
            QCOMPARE(table->model()->rowCount(), rows_before + 1);
        } else if (expect == "row opened") {
            const QModelIndex current = table->currentIndex();
            const int vin_column = tab == "list" ? ReceptionTableModel::COL_VIN : 1;
            QVERIFY(!opened_vin.isEmpty());
            QCOMPARE(opened_vin, table->model()->index(current.row(), vin_column).data().toString());
        }
        if (watch) delete watch.data();
    }

    // A shortcut reaches no window under a modal dialog: with a dialog in front, the main
    // window's tabs take none of theirs.
    void a_dialog_in_front_shields_the_window_behind() {
        messages::Recorder rec;
        auto w = open_main_window();
        QVERIFY(w);
        w->tab_widget()->setCurrentWidget(tab_of<ReceptionList>(*w));
        auto opened = open_dialog("reception statements");
        opened.dialog->setModal(true);
        show_active(opened.dialog.get());
        opened.field->setFocus();
        press(key_target(), Press{Qt::Key_N, Qt::ControlModifier, QString()});
        press(key_target(), Press{Qt::Key_F, Qt::ControlModifier, QString()});
        QCOMPARE(w->tab_widget()->currentWidget(), tab_of<ReceptionList>(*w));
        QCOMPARE(QApplication::focusWidget(), opened.field);
    }

    // Ctrl+S saves the dialog in front, on either layout.
    void save_key_in_dialogs_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("letter");
        for (const char* kind : SAVING_DIALOGS) {
            QTest::newRow(qPrintable(QString(kind) + " (latin)")) << QString(kind) << QString();
            QTest::newRow(qPrintable(QString(kind) + " (persian layout)"))
                << QString(kind) << QStringLiteral("س");
        }
    }
    void save_key_in_dialogs() {
        QFETCH(QString, kind);
        QFETCH(QString, letter);
        messages::Recorder rec;
        Opened o = open_dialog(kind);
        QVERIFY(o.dialog && o.field);
        show_active(o.dialog.get());
        const QString mark = next_mark();
        o.field->setFocus();
        testing_support::type_text(o.field, mark);
        QVERIFY(!o.stored().contains(mark));

        press(key_target(), Press{Qt::Key_S, Qt::ControlModifier, letter});

        QVERIFY2(o.stored().contains(mark), qPrintable(o.stored()));
        QCOMPARE(rec.last().kind, messages::Kind::Information);
        // The two edit windows close once saved; the statements dialogs stay for the next one.
        const bool closes = kind.endsWith("edit form") || kind.endsWith("edit dialog");
        QCOMPARE(o.dialog->isVisible(), !closes);
    }

    // Esc closes a dialog; with unsaved changes it asks first, and "No" is the default.
    void escape_in_dialogs_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<int>("answer");  // the clerk's answer; NoButton: Return on the default
        QTest::addColumn<bool>("closes");
        for (const char* kind : SAVING_DIALOGS) {
            const QString k(kind);
            QTest::newRow(qPrintable(k + ": nothing changed"))
                << k << false << int(QMessageBox::NoButton) << true;
            QTest::newRow(qPrintable(k + ": changed, the default kept"))
                << k << true << int(QMessageBox::NoButton) << false;
            QTest::newRow(qPrintable(k + ": changed, No")) << k << true << int(QMessageBox::No) << false;
            QTest::newRow(qPrintable(k + ": changed, Yes")) << k << true << int(QMessageBox::Yes) << true;
        }
    }
    void escape_in_dialogs() {
        QFETCH(QString, kind);
        QFETCH(bool, changed);
        QFETCH(int, answer);
        QFETCH(bool, closes);
        messages::Recorder rec;
        Opened o = open_dialog(kind);
        QVERIFY(o.dialog && o.field);
        show_active(o.dialog.get());
        o.field->setFocus();
        const QString stored_before = o.stored();
        if (changed) testing_support::type_text(o.field, next_mark());
        if (answer != QMessageBox::NoButton) rec.set_next_answer(QMessageBox::StandardButton(answer));

        QTest::keyClick(key_target(), Qt::Key_Escape);

        QCOMPARE(o.dialog->isVisible(), !closes);
        if (closes) QCOMPARE(o.dialog->result(), int(QDialog::Rejected));
        if (changed) {
            QCOMPARE(rec.count(), 1);
            QCOMPARE(rec.last().kind, messages::Kind::Question);
            QCOMPARE(rec.last().title, keys::unsaved_title());
        } else {
            QCOMPARE(rec.count(), 0);
        }
        QCOMPARE(o.stored(), stored_before);  // Esc never saves
    }

    // Tab and Shift+Tab leave every multi-line box instead of typing a tab into it.
    void tab_leaves_multi_line_boxes_data() {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"reception statements", "free-customer statements",
                                 "free-customer edit form", "reception edit dialog", "multi-line input box"})
            QTest::newRow(kind) << QString(kind);
    }
    void tab_leaves_multi_line_boxes() {
        QFETCH(QString, kind);
        messages::Recorder rec;
        std::unique_ptr<QWidget> window;
        if (kind == "multi-line input box") {
            window = messages::make_input_dialog(nullptr, QStringLiteral("ثبت اظهار جدید"),
                                                 QStringLiteral("متن:"), QString(), true);
        } else {
            window = std::move(open_dialog(kind).dialog);
        }
        QVERIFY(window);
        show_active(window.get());
        QList<QWidget*> boxes;
        for (auto* b : window->findChildren<QTextEdit*>()) boxes << b;
        for (auto* b : window->findChildren<QPlainTextEdit*>()) boxes << b;
        QVERIFY(!boxes.isEmpty());
        for (QWidget* box : boxes) {
            if (!box->isVisible()) continue;
            box->setFocus();
            QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), box, 2000);
            QTest::keyClick(box, Qt::Key_Tab);
            QVERIFY2(QApplication::focusWidget() != box, qPrintable(box->objectName()));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget(), box);
            const QString text = qobject_cast<QTextEdit*>(box)
                                     ? qobject_cast<QTextEdit*>(box)->toPlainText()
                                     : qobject_cast<QPlainTextEdit*>(box)->toPlainText();
            QVERIFY(!text.contains(QLatin1Char('\t')));
        }
        // In the reception statements dialog, Tab goes from the customer's words to the expert's.
        if (auto* d = qobject_cast<StatementsDialog*>(window.get())) {
            d->customer_statement->setFocus();
            QTest::keyClick(d->customer_statement, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), d->expert_comment);
        }
    }

    // The buttons and fields name their keys in their tooltips.
    void shortcuts_are_named_in_tooltips() {
        messages::Recorder rec;
        auto w = open_main_window();
        QVERIFY(w);
        const Tabs tabs(*w);
        QVERIFY(tabs.complete());
        auto [form, list, free, analysis] = std::tuple(tabs.form, tabs.list, tabs.free, tabs.analysis);
        const QList<std::pair<QString, QString>> tips = {
            {form->btn_save->toolTip(), "Ctrl+S"},
            {w->tab_widget()->tabToolTip(w->tab_widget()->indexOf(form)), "Ctrl+N"},
            {list->search->toolTip(), "Ctrl+F"},
            {list->btn_refresh->toolTip(), "F5"},
            {free->txt_search->toolTip(), "Ctrl+F"},
            {free->btn_refresh->toolTip(), "F5"},
            {free->btn_edit_customer->toolTip(), "Return"},
            {analysis->txt_chassis->toolTip(), "Ctrl+F"},
        };
        // The edit button drawn in every row of the reception list names Return.
        w->tab_widget()->setCurrentWidget(list);
        QTRY_VERIFY_WITH_TIMEOUT(list->table->model()->rowCount() > 0, 5000);
        const QModelIndex cell = list->table->model()->index(0, ReceptionList::ACTION_COLUMN);
        const QRect edit = ActionButtonDelegate::_calculate_button_rects(
            list->table->visualRect(cell))[ActionButtonDelegate::Edit];
        QHelpEvent help(QEvent::ToolTip, edit.center(), list->table->viewport()->mapToGlobal(edit.center()));
        QApplication::sendEvent(list->table->viewport(), &help);
        QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 2000);
        QVERIFY2(QToolTip::text().contains(QStringLiteral("کلید میان‌بر: Return")),
                 qPrintable(QToolTip::text()));
        QToolTip::hideText();
        for (const auto& [tip, key] : tips)
            QVERIFY2(tip.contains(QStringLiteral("کلید میان‌بر: ") + key), qPrintable(tip));
        for (const char* kind :
             {"reception statements", "free-customer edit form", "reception edit dialog"}) {
            Opened o = open_dialog(kind);
            bool named = false;
            for (auto* b : o.dialog->findChildren<QPushButton*>())
                named = named || b->toolTip().contains("Ctrl+S");
            QVERIFY2(named, kind);
        }
    }
};

QTEST_MAIN(TestDeskKeys)
#include "test_desk_keys.moc"
