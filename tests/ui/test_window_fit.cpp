// Every window the gallery shows, opened as on the desk's 1366 x 768 screen (the main window at
// the size it takes there, each dialog at its own): no window is larger than the screen, and no
// button, label or table header cuts its text.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyleOptionButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtTest>

#include "gallery.h"
#include "services/api_client.h"
#include "services/free_customer_api.h"
#include "ui/free_customers/free_customer_edit_form.h"
#include "ui/reception/reception_form.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/screen_fit.h"
#include "ui/widgets/table_columns.h"
#include "ui/widgets/wrap_button.h"

namespace {

// Where a widget is, for the failure message.
QString where(const QWidget* w) {
    QStringList path;
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        const QString name =
            p->objectName().isEmpty() ? QString::fromLatin1(p->metaObject()->className()) : p->objectName();
        path.prepend(name);
        if (p->isWindow()) break;
    }
    return path.join(QLatin1Char('/'));
}

// The room for a button's text: inside its border and padding, less its indicator or icon.
QRect text_room(const QAbstractButton* b) {
    QStyleOptionButton option;
    option.initFrom(b);
    option.text = b->text();
    option.icon = b->icon();
    option.iconSize = b->iconSize();
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox*>(b)) element = QStyle::SE_CheckBoxContents;
    if (qobject_cast<const QRadioButton*>(b)) element = QStyle::SE_RadioButtonContents;
    QRect room = b->style()->subElementRect(element, &option, b);
    if (element == QStyle::SE_PushButtonContents && !b->icon().isNull())
        room.setWidth(room.width() - b->iconSize().width() - 4);
    return room;
}

// What is cut in `window`: one line for each text that does not fit where it is shown.
QStringList cut_texts(QWidget* window) {
    QStringList cut;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* w : widgets) {
        if (!w->isVisibleTo(window) || w->width() <= 0) continue;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            if (b->text().isEmpty()) continue;
            const QRect room = text_room(b);
            const QFontMetrics metrics = b->fontMetrics();
            QStringList lines = {b->text()};
            if (auto* wrapping = qobject_cast<WrapButton*>(b)) lines = wrapping->shown_lines();
            for (const QString& line : lines) {
                const int need = metrics.size(Qt::TextShowMnemonic, line).width();
                if (need > room.width())
                    cut << QStringLiteral("button %1 \"%2\": needs %3 px, has %4")
                               .arg(where(b), line)
                               .arg(need)
                               .arg(room.width());
            }
            const int tall = int(lines.size()) * metrics.lineSpacing() - metrics.leading();
            if (lines.size() > 1 && tall > room.height())
                cut << QStringLiteral("button %1 \"%2\": %3 lines need %4 px of height, has %5")
                           .arg(where(b), b->text())
                           .arg(lines.size())
                           .arg(tall)
                           .arg(room.height());
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            const QString text = l->text();
            if (text.isEmpty() || l->textFormat() == Qt::RichText ||
                (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
                continue;
            const QRect room =
                l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
            const QFontMetrics metrics = l->fontMetrics();
            if (l->wordWrap()) {
                const QRect need = metrics.boundingRect(room, int(l->alignment()) | Qt::TextWordWrap, text);
                if (need.height() > room.height() || need.width() > room.width())
                    cut << QStringLiteral("label %1 \"%2\": needs %3 x %4 px, has %5 x %6")
                               .arg(where(l), text)
                               .arg(need.width())
                               .arg(need.height())
                               .arg(room.width())
                               .arg(room.height());
            } else {
                const QSize need = metrics.size(l->buddy() ? Qt::TextShowMnemonic : 0, text);
                if (need.width() > room.width())
                    cut << QStringLiteral("label %1 \"%2\": needs %3 px, has %4")
                               .arg(where(l), text)
                               .arg(need.width())
                               .arg(room.width());
            }
        } else if (auto* h = qobject_cast<QHeaderView*>(w)) {
            if (h->orientation() != Qt::Horizontal) continue;
            auto* table = qobject_cast<QTableView*>(h->parentWidget());
            for (int i = 0; i < h->count(); ++i) {
                if (h->isSectionHidden(i)) continue;
                const QString title =
                    h->model() ? h->model()->headerData(i, Qt::Horizontal).toString() : QString();
                if (title.isEmpty()) continue;
                const int need = table ? table_columns::header_need(table, i) : h->sectionSizeHint(i);
                if (need > h->sectionSize(i))
                    cut << QStringLiteral("header %1 \"%2\": needs %3 px, has %4")
                               .arg(where(h), title)
                               .arg(need)
                               .arg(h->sectionSize(i));
            }
        }
    }
    return cut;
}

}  // namespace

class TestWindowFit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        gallery::set_on_desk_1366(true);
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry().size(), gallery::DESK_1366);
    }

    // A dialog gets the size it asks for as far as the screen goes, frame included.
    void fitted_size_data() {
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QSize>("fitted");
        QTest::newRow("room enough") << QSize(820, 420) << QRect(0, 0, 1366, 728) << QSize(820, 420);
        QTest::newRow("too tall") << QSize(1020, 860) << QRect(0, 0, 1366, 728) << QSize(1020, 688);
        QTest::newRow("too wide and tall") << QSize(1500, 900) << QRect(0, 0, 1366, 768) << QSize(1350, 728);
        QTest::newRow("second screen") << QSize(1020, 860) << QRect(1366, 0, 1024, 600) << QSize(1008, 560);
        QTest::newRow("tiny screen") << QSize(300, 200) << QRect(0, 0, 10, 30) << QSize(1, 1);
    }
    void fitted_size() {
        QFETCH(QSize, wanted);
        QFETCH(QRect, area);
        QFETCH(QSize, fitted);
        QCOMPARE(screen_fit::fitted_size(wanted, area), fitted);
    }

    // The free-customer file and the reception edit on the desk screen: the whole dialog on the
    // screen, its save button in sight at the foot without scrolling, however long the page.
    void save_buttons_stay_in_sight() {
        testing_support::FakeServer server;
        gallery::install_backend(server);
        qputenv("VELMARAN_API_URL", server.base_url("/api").toUtf8());
        FreeCustomerAPI api(server.base_url("/api"), 5);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        FreeCustomerEditForm form(gallery::sample_free_customer(), nullptr, &api);
        QDialog edit;
        auto* layout = new QVBoxLayout(&edit);
        auto* reception = new ReceptionForm(gallery::sample_reception(), &edit);
        layout->addWidget(reception);
        screen_fit::fit_dialog(&edit, QSize(920, 1000));
        for (auto [dialog, save] : {std::pair<QWidget*, QPushButton*>{&form, form.btn_save},
                                    std::pair<QWidget*, QPushButton*>{&edit, reception->btn_save}}) {
            dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            QVERIFY(screen.contains(dialog->frameGeometry()));
            const auto* scroll = dialog->findChild<QScrollArea*>();
            QVERIFY(scroll);
            QVERIFY(scroll->verticalScrollBar()->maximum() > 0);  // the page is longer than the dialog
            QCOMPARE(scroll->verticalScrollBar()->value(), 0);
            const QRect at(save->mapTo(dialog, QPoint(0, 0)), save->size());
            QVERIFY(save->isVisible());
            QVERIFY(dialog->rect().contains(at));
            QVERIFY(!scroll->isAncestorOf(save));
        }
    }

    // Every window of the gallery (its printed pages aside) as it opens on the desk's screen,
    // with the box it raised through the message seam: on the screen, and every text whole.
    void every_window_fits_the_desk_screen() {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QStringList faults;
        int windows = 0;
        const gallery::RunCount run = gallery::run_entries(
            QString(), [&](const gallery::Entry& entry, gallery::Bench& bench, QWidget* subject) {
                const gallery::ShownBox box = gallery::show_last_box(bench, subject->window());
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                gallery::Bench::settle();
                for (QWidget* window : QApplication::topLevelWidgets()) {
                    if (!window->isVisible() || window->inherits("QTipLabel") ||
                        window->inherits("QComboBoxPrivateContainer"))
                        continue;
                    ++windows;
                    const QString at = QString::fromLatin1(entry.name) + QStringLiteral(": ");
                    if (!screen.contains(window->frameGeometry()))
                        faults << at + QStringLiteral("window %1 at %2,%3 %4 x %5 leaves the screen")
                                           .arg(where(window))
                                           .arg(window->x())
                                           .arg(window->y())
                                           .arg(window->width())
                                           .arg(window->height());
                    for (const QString& cut : cut_texts(window)) faults << at + cut;
                }
            });
        qInfo("%d entries, %d windows", run.run, windows);
        QCOMPARE(run.failures, 0);
        QVERIFY(run.run > 40);
        QVERIFY(windows >= run.run);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // A list's measured columns keep their widths as its window is resized (only the name and
    // the row buttons take or give room), and follow a larger font and a longer header title.
    void table_columns_follow_the_font_and_headers_not_the_window() {
        QStandardItemModel model(3, 4);
        model.setHorizontalHeaderLabels(
            {QStringLiteral("ID"), QStringLiteral("VIN"), QStringLiteral("نام"), QStringLiteral("عملیات")});
        QTableView table;
        table.setModel(&model);
        table_columns::Layout columns;
        columns.columns = {{0, QStringLiteral("99999")}};
        columns.vin_column = 1;
        columns.stretch_column = 2;
        columns.giving_column = 3;
        columns.giving_width = 320;
        columns.giving_minimum = 100;
        table_columns::fit(&table, columns);
        table.resize(480, 300);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        QHeaderView* header = table.horizontalHeader();
        const int id = header->sectionSize(0), vin = header->sectionSize(1);
        const int giving = header->sectionSize(3);
        QVERIFY(giving < 320);  // the window leaves the buttons less than they want

        table.resize(1300, 300);
        QTRY_COMPARE(header->sectionSize(3), 320);
        QCOMPARE(header->sectionSize(0), id);
        QCOMPARE(header->sectionSize(1), vin);
        table.resize(480, 300);
        QTRY_COMPARE(header->sectionSize(3), giving);
        QCOMPARE(header->sectionSize(0), id);

        QFont larger = table.font();
        larger.setPointSizeF(larger.pointSizeF() * 1.5);
        table.setFont(larger);
        QTRY_VERIFY(header->sectionSize(1) > vin);
        QVERIFY(header->sectionSize(0) > id);

        const int wider_id = header->sectionSize(0);
        model.setHeaderData(0, Qt::Horizontal, QStringLiteral("شناسه پذیرش در سامانه"));
        QTRY_VERIFY(header->sectionSize(0) > wider_id);
        QCOMPARE(header->sectionSize(0), table_columns::header_need(&table, 0));
    }
};

int main(int argc, char** argv) {
    QTemporaryDir screen_dir;
    gallery::use_desk_screen(screen_dir, gallery::DESK_1366);
    QApplication app(argc, argv);
    shell::set_up_look(app);
    TestWindowFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_fit.moc"
