// One look over every window of the desk, against our real backend: the font actually used
// everywhere (asked of Qt, not read from a style sheet), the dark palette of the dialogs that
// were light, and the word an empty result says.

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextEdit>
#include <QtTest>
#include <functional>
#include <memory>

#include "admin.h"
#include "desk_backend.h"
#include "services/portal/reception_batch.h"
#include "support/typing.h"
#include "ui/analysis/analysis_tab.h"
#include "ui/free_customers/free_customer_edit_form.h"
#include "ui/free_customers/free_customer_statements_dialog.h"
#include "ui/free_customers/free_customers.h"
#include "ui/reception/batch_result_dialog.h"
#include "ui/reception/reception_form.h"
#include "ui/reception/reception_list.h"
#include "ui/reception/send_queue.h"
#include "ui/reception/statements_dialog.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/login_window.h"
#include "ui/shell/main_window.h"
#include "ui/shell/messages.h"
#include "ui/widgets/empty_result.h"
#include "ui/widgets/offline_banner.h"
#include "ui/widgets/table_columns.h"

using namespace server_testing;

namespace {

// A paint device that draws nothing and keeps the font of every text painted on it: what the
// styles really write with (a group box's title, a header section, a tab), after every style
// sheet and every painter of the window had its say.
class TextFonts : public QPaintEngine {
public:
    TextFonts() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override {
        if (!item.text().trimmed().isEmpty()) texts.append({item.text(), item.font()});
    }
    Type type() const override { return QPaintEngine::User; }

    QList<std::pair<QString, QFont>> texts;
};

class TextFontDevice : public QPaintDevice {
public:
    explicit TextFontDevice(QSize size) : size_(size) {}
    QPaintEngine* paintEngine() const override { return &engine; }
    mutable TextFonts engine;

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmWidth:
                return size_.width();
            case PdmHeight:
                return size_.height();
            case PdmWidthMM:
                return size_.width() * 254 / 960;
            case PdmHeightMM:
                return size_.height() * 254 / 960;
            case PdmNumColors:
                return INT_MAX;
            case PdmDepth:
                return 32;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return int(QPaintDevice::devicePixelRatioFScale());
            default:
                return 0;
        }
    }

private:
    QSize size_;
};

QString family_of(const QFont& font) { return QFontInfo(font).family(); }

QColor pixel_at(QWidget* w, QPoint at) {
    const QImage image = w->grab().toImage();
    const double dpr = image.devicePixelRatio();
    return image.pixelColor(int(at.x() * dpr), int(at.y() * dpr));
}

}  // namespace

class TestDeskLook : public QObject {
    Q_OBJECT

    desk_testing::DeskBackend desk;
    std::unique_ptr<FreeCustomerAPI>& client = desk.client;
    std::unique_ptr<SendQueue> queue;

    static Json first_reception_id() { return desk_testing::DeskBackend::first_reception_id(); }
    Json first_free_customer_id() const { return desk.first_free_customer_id(); }

    // Every window of the desk, shown at the desk's screen size, with rows in its lists.
    using Window = std::function<std::unique_ptr<QWidget>()>;
    QList<std::pair<QString, Window>> windows() {
        QList<std::pair<QString, Window>> out;
        out.append({"log-in window", [] { return std::make_unique<LoginWindow>(); }});
        for (int tab = 0; tab < 4; ++tab) {
            out.append({QStringLiteral("main window, tab %1").arg(tab), [this, tab] {
                            auto w = std::make_unique<MainWindow>(desk.user_id);
                            w->tab_widget()->setCurrentIndex(tab);
                            return std::unique_ptr<QWidget>(std::move(w));
                        }});
        }
        out.append({"reception edit dialog", [] {
                        auto d = std::make_unique<QDialog>();
                        hold_in_dialog(
                            *d, new ReceptionForm(*api::get_reception_by_id(first_reception_id()), d.get()));
                        return std::unique_ptr<QWidget>(std::move(d));
                    }});
        out.append({"reception statements",
                    [] { return std::make_unique<StatementsDialog>(first_reception_id()); }});
        out.append({"free-customer edit form", [this] {
                        return std::make_unique<FreeCustomerEditForm>(
                            client->get_by_id(first_free_customer_id()), nullptr, client.get());
                    }});
        out.append({"free-customer new form", [this] {
                        return std::unique_ptr<QWidget>(
                            FreeCustomerEditForm::for_new_customer(nullptr, client.get()));
                    }});
        out.append({"free-customer statements", [this] {
                        return std::make_unique<FreeCustomerStatementsDialog>(
                            first_free_customer_id(), QStringLiteral("قدیمی"), client.get());
                    }});
        out.append({"send queue", [this] { return std::make_unique<SendQueueDialog>(queue.get()); }});
        out.append({"batch result", [] {
                        portal::BatchItemResult done;
                        done.reception_id = 1;
                        done.vin = QStringLiteral("NAAP41FE9KJ000001");
                        done.customer_name = QStringLiteral("رضا احمدی");
                        done.status = QStringLiteral("SUCCESS");
                        done.tracking_code = QStringLiteral("7788");
                        return std::make_unique<BatchResultDialog>(QList<portal::BatchItemResult>{done});
                    }});
        out.append({"question box", [] {
                        return std::unique_ptr<QWidget>(
                            messages::make_box(QMessageBox::Question, nullptr, QStringLiteral("حذف پذیرش"),
                                               QStringLiteral("آیا مطمئن هستید؟"),
                                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No));
                    }});
        out.append({"input box", [] {
                        return std::unique_ptr<QWidget>(
                            messages::make_input_dialog(nullptr, QStringLiteral("ثبت اظهار جدید"),
                                                        QStringLiteral("متن اظهار:"), QString(), true));
                    }});
        return out;
    }

private slots:
    void initTestCase() {
        shell::set_up_look(*qobject_cast<QApplication*>(QCoreApplication::instance()));
        QVERIFY(QFontDatabase::families().contains(QStringLiteral("Vazirmatn")));
        desk.start();
        queue = std::make_unique<SendQueue>();
        Json r = Json::parse(R"({"vin": "NAAP41FE9KJ000001", "customer_name": "رضا احمدی",
                                 "description": "صدای ترمز", "light_abs": 1})");
        QVERIFY(api::save_reception(r).success);
        QVERIFY(api::add_statement(first_reception_id(), QStringLiteral("صدای ترمز"),
                                   QStringLiteral("بررسی لنت")));
        QCOMPARE(server::admin::import_free_customers(
                     desk.srv->storage(), R"([{"vin": "NAS611329P0000001", "full_name": "قدیمی"}])", "mvm"),
                 1);
        QVERIFY(client->add_statement(first_free_customer_id(), QStringLiteral("لرزش فرمان")).success);
    }
    void cleanupTestCase() {
        queue.reset();
        desk.stop();
    }

    // Every widget of every window resolves its font to Vazirmatn, and so does every text the
    // window paints: group-box titles, header sections, tabs, cells and buttons.
    void vazirmatn_everywhere_data() {
        QTest::addColumn<int>("index");
        const auto all = windows();
        for (int i = 0; i < all.size(); ++i) QTest::newRow(qPrintable(all[i].first)) << i;
    }
    void vazirmatn_everywhere() {
        QFETCH(int, index);
        messages::Recorder rec;
        std::unique_ptr<QWidget> window = windows()[index].second();
        window->resize(window->size().boundedTo(QSize(1366, 728)));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCoreApplication::processEvents();

        QStringList wrong;
        const QList<QWidget*> widgets = window->findChildren<QWidget*>() << window.get();
        for (QWidget* w : widgets) {
            const QString family = family_of(w->font());
            if (family != QStringLiteral("Vazirmatn"))
                wrong << QStringLiteral("%1 (%2): %3")
                             .arg(w->metaObject()->className(), w->objectName(), family);
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("\n")));

        TextFontDevice device(window->size());
        window->render(&device);
        const auto& texts = device.engine.texts;
        QVERIFY(!texts.isEmpty());
        // Chassis numbers in the lists are drawn in the desk's one monospaced face, so that
        // every VIN takes the same width; nothing else is.
        static const QRegularExpression chassis(QStringLiteral("^[A-Z0-9]{17}$"));
        const QString vin_family = family_of(table_columns::vin_font(QFont()));
        for (const auto& [text, font] : texts) {
            const QString family = family_of(font);
            if (family == QStringLiteral("Vazirmatn")) continue;
            if (family == vin_family && chassis.match(text).hasMatch()) continue;
            wrong << text + ": " + family;
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("\n")));

        // The group titles, which the style paints from its own rule, were among them.
        for (QGroupBox* group : window->findChildren<QGroupBox*>()) {
            if (group->title().isEmpty() || !group->isVisible()) continue;
            TextFontDevice one(group->size());
            group->render(&one, QPoint(), QRegion(), QWidget::DrawWindowBackground);
            bool found = false;
            for (const auto& [text, font] : one.engine.texts) {
                if (!group->title().contains(text.trimmed()) && !text.contains(group->title().trimmed()))
                    continue;
                found = true;
                QCOMPARE(family_of(font), QStringLiteral("Vazirmatn"));
            }
            QVERIFY2(found, qPrintable(group->title()));
        }
    }

    // The reception statements dialog and the frame of the edit windows wear the desk's dark
    // palette.
    void edit_windows_are_dark_data() {
        QTest::addColumn<int>("index");
        const auto all = windows();
        for (int i = 0; i < all.size(); ++i)
            if (all[i].first.contains("statements") || all[i].first.contains("edit"))
                QTest::newRow(qPrintable(all[i].first)) << i;
    }
    void edit_windows_are_dark() {
        QFETCH(int, index);
        messages::Recorder rec;
        std::unique_ptr<QWidget> window = windows()[index].second();
        window->resize(1000, 700);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The corners and the middle of each edge: no light frame anywhere around the content
        // (the desk's borders and scroll bars, #334155 and #475569, are the lightest allowed).
        const QRect r = window->rect();
        for (const QPoint at :
             {QPoint(1, 1), QPoint(r.width() - 2, 1), QPoint(1, r.height() - 2), QPoint(r.width() / 2, 1),
              QPoint(1, r.height() / 2), QPoint(r.width() - 2, r.height() / 2)}) {
            const QColor c = pixel_at(window.get(), at);
            QVERIFY2(c.lightness() < 100,
                     qPrintable(QStringLiteral("%1,%2: %3").arg(at.x()).arg(at.y()).arg(c.name())));
        }
        if (auto* d = qobject_cast<StatementsDialog*>(window.get())) {
            // The table, its fields and its buttons in the desk's colours.
            const QColor table = pixel_at(d->table->viewport(), QPoint(d->table->viewport()->width() / 2,
                                                                       d->table->viewport()->height() - 3));
            QCOMPARE(table, QColor("#0f172a"));
            QCOMPARE(pixel_at(d->customer_statement, QPoint(d->customer_statement->width() / 2, 4)),
                     QColor("#0f172a"));
            const QColor save =
                pixel_at(d->btn_save, QPoint(d->btn_save->width() / 2, d->btn_save->height() / 2));
            QVERIFY2(save.green() > save.red() && save.green() > save.blue(), qPrintable(save.name()));
            d->start_edit_statement(d->table->item(0, 0)->data(Qt::UserRole).toLongLong());
            const QColor editing =
                pixel_at(d->btn_save, QPoint(d->btn_save->width() / 2, d->btn_save->height() / 2));
            QVERIFY2(editing.red() > editing.green() && editing.green() > editing.blue(),
                     qPrintable(editing.name()));
        }
    }

    // "موردی یافت نشد" in the table area once a load answered with no row (an empty list, a
    // search that matches nothing), never while nothing was loaded or the load failed.
    void empty_result_is_said_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<bool>("said");
        for (const char* view : {"reception list", "free customers"}) {
            QTest::newRow(qPrintable(QString(view) + ": rows")) << view << "" << true << false;
            QTest::newRow(qPrintable(QString(view) + ": a search without a match"))
                << view << "zzqq" << true << true;
            QTest::newRow(qPrintable(QString(view) + ": backend unreachable"))
                << view << "" << false << false;
        }
    }
    void empty_result_is_said() {
        QFETCH(QString, view);
        QFETCH(QString, search);
        QFETCH(bool, reachable);
        QFETCH(bool, said);
        messages::Recorder rec;
        const QByteArray url = qgetenv("VELMARAN_API_URL");
        if (!reachable) qputenv("VELMARAN_API_URL", "http://127.0.0.1:9/api");  // nothing listens there
        FreeCustomerAPI dead(QStringLiteral("http://127.0.0.1:9/api"), 2);
        std::unique_ptr<QWidget> w;
        QLineEdit* field = nullptr;
        EmptyResultNote* note = nullptr;
        OfflineBanner* banner = nullptr;
        if (view == "reception list") {
            auto* list = new ReceptionList;
            w.reset(list);
            field = list->search;
            note = list->empty_note;
            banner = list->banner;
        } else {
            auto* free = new FreeCustomersWidget(reachable ? client.get() : &dead);
            w.reset(free);
            free->refresh();
            field = free->txt_search;
            note = free->empty_note;
            banner = free->banner;
        }
        qputenv("VELMARAN_API_URL", url);
        w->resize(1366, 700);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        if (!search.isEmpty()) {
            field->setFocus();
            testing_support::type_text(field, search);
        }
        QTRY_COMPARE_WITH_TIMEOUT(note->label()->isVisible(), said, 3000);
        QCOMPARE(banner->isVisible(), !reachable);
        if (said) {
            QCOMPARE(note->label()->text(), QStringLiteral("موردی یافت نشد"));
            // In the table area, over the empty rows.
            QCOMPARE(note->label()->parentWidget(), w->findChild<QTableView*>()->viewport());
            QVERIFY(note->label()->width() > 300);
            // Cleared, the search shows the rows again and the note goes.
            field->clear();
            QTRY_VERIFY_WITH_TIMEOUT(!note->label()->isVisible(), 3000);
        }
    }

    void empty_analysis_is_said() {
        messages::Recorder rec;
        AnalysisTab tab(nullptr);
        tab.resize(1366, 700);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        QVERIFY(!tab.empty_note->label()->isVisible());  // nothing asked yet
        tab.update_analysis_results({});
        QVERIFY(tab.empty_note->label()->isVisible());
        QCOMPARE(tab.empty_note->label()->text(), EmptyResultNote::text());
        Json row = Json::parse(R"({"part_name": "روغن موتور", "status": "سالم"})");
        tab.update_analysis_results({row});
        QVERIFY(!tab.empty_note->label()->isVisible());
    }
};

QTEST_MAIN(TestDeskLook)
#include "test_desk_look.moc"
