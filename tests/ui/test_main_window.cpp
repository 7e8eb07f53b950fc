// The main window: its look, its sizing rule and the refresh of the tab the user selects.

#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QtTest>

#include "ui/shell/main_window.h"

// Tab widgets as the working tabs are: some offer refresh(), some do not.
class InvokableRefresh : public QWidget {
    Q_OBJECT
public:
    Q_INVOKABLE void refresh() { ++calls; }
    int calls = 0;
};

class SlotRefresh : public QWidget {
    Q_OBJECT
public:
    int calls = 0;
public slots:
    void refresh() { ++calls; }
};

class NoRefresh : public QWidget {
    Q_OBJECT
public:
    // Not the operation the window looks for: it takes an argument.
    Q_INVOKABLE void refresh(int page) { last_page = page; }
    int last_page = -1;
};

class TestMainWindow : public QObject {
    Q_OBJECT

    static void select_by_click(QTabWidget* tabs, int index) {
        QTabBar* bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
        QCOMPARE(tabs->currentIndex(), index);
    }

private slots:
    void look() {
        MainWindow w(42);
        QCOMPARE(w.user_id, 42);
        QCOMPARE(w.windowTitle(), QStringLiteral("سیستم مدیریت نمایندگی Velmaran "));
        QCOMPARE(w.layoutDirection(), Qt::RightToLeft);
        QWidget* central = w.centralWidget();
        QVERIFY(central);
        QCOMPARE(central->objectName(), QStringLiteral("central_widget"));
        auto* layout = qobject_cast<QVBoxLayout*>(central->layout());
        QVERIFY(layout);
        QCOMPARE(layout->contentsMargins(), QMargins(14, 14, 14, 14));
        QCOMPARE(layout->spacing(), 10);
        QTabWidget* tabs = w.tab_widget();
        QCOMPARE(tabs->parentWidget(), central);
        QVERIFY(tabs->isMovable());
        QCOMPARE(tabs->font().family(), QStringLiteral("Tahoma"));
        QCOMPARE(tabs->font().pointSize(), 10);
        QCOMPARE(tabs->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(tabs->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
        for (const char* rule :
             {"QWidget#central_widget", "QTabBar::tab:selected", "QPushButton#btn_analyze:disabled",
              "QHeaderView::section", "QScrollBar::handle:vertical:hover"})
            QVERIFY2(w.styleSheet().contains(QLatin1String(rule)), rule);
        QCOMPARE(w.minimumSize(), QSize(800, 600));
    }

    void tab_titles() {
        QCOMPARE(MainWindow::tab_title(0), QStringLiteral("📝 ثبت پذیرش جدید"));
        QCOMPARE(MainWindow::tab_title(1), QStringLiteral("📋 مدیریت و لیست پذیرش‌ها"));
        QCOMPARE(MainWindow::tab_title(2), QStringLiteral("🔍 تحلیل سوابق قطعات"));
        QCOMPARE(MainWindow::tab_title(3), QStringLiteral("مشتریان آزاد"));
        QCOMPARE(MainWindow::tab_title(4), QString());
    }

    void sizing_rule_data() {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("small screen: minimum wins, placed by computed size")
            << QSize(900, 700) << QRect(135, 70, 800, 600);
        QTest::newRow("full hd") << QSize(1920, 1040) << QRect(288, 104, 1344, 832);
        QTest::newRow("laptop, fractions cut") << QSize(1366, 728) << QRect(205, 73, 956, 600);
        QTest::newRow("width only at minimum") << QSize(1000, 800) << QRect(150, 80, 800, 640);
        QTest::newRow("exactly 800 x 600") << QSize(800, 600) << QRect(120, 60, 800, 600);
        QTest::newRow("odd sizes") << QSize(1601, 901) << QRect(240, 90, 1120, 720);
    }
    void sizing_rule() {
        QFETCH(QSize, available);
        QFETCH(QRect, geometry);
        QCOMPARE(MainWindow::responsive_geometry(available), geometry);
        MainWindow w(1);
        w.setup_responsive_window(available);
        QCOMPARE(w.size(), geometry.size());
        QCOMPARE(w.pos(), geometry.topLeft());
    }

    void sized_from_the_primary_screen() {
        MainWindow w(1);
        const QSize avail = QGuiApplication::primaryScreen()->availableGeometry().size();
        QCOMPARE(w.size(), MainWindow::responsive_geometry(avail).size());
        QCOMPARE(w.pos(), MainWindow::responsive_geometry(avail).topLeft());
    }

    // The refresh goes by widget, not by place: it follows a tab the user moved.
    void selecting_a_tab_refreshes_it_when_it_offers_refresh() {
        MainWindow w(1);
        QTabWidget* tabs = w.tab_widget();
        while (tabs->count() > 0) delete tabs->widget(0);
        auto* form = new NoRefresh;
        auto* list = new InvokableRefresh;
        auto* analysis = new QWidget;
        auto* free = new SlotRefresh;
        tabs->addTab(form, MainWindow::tab_title(0));
        tabs->addTab(list, MainWindow::tab_title(1));
        tabs->addTab(analysis, MainWindow::tab_title(2));
        tabs->insertTab(3, free, MainWindow::tab_title(3));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(tabs->currentWidget(), form);

        select_by_click(tabs, 3);
        QCOMPARE(free->calls, 1);
        select_by_click(tabs, 1);
        QCOMPARE(list->calls, 1);
        select_by_click(tabs, 2);
        select_by_click(tabs, 0);
        QCOMPARE(form->last_page, -1);
        QCOMPARE(list->calls, 1);
        QCOMPARE(free->calls, 1);

        // The user drags the free-customers tab to the first place.
        tabs->tabBar()->moveTab(3, 0);
        QCOMPARE(tabs->widget(0), free);
        QCOMPARE(tabs->tabText(0), MainWindow::tab_title(3));
        const int free_before = free->calls;
        select_by_click(tabs, 2);  // now the list
        QCOMPARE(list->calls, 2);
        select_by_click(tabs, 0);
        QCOMPARE(free->calls, free_before + 1);
        select_by_click(tabs, 1);  // the form
        select_by_click(tabs, 3);  // the analysis tab
        QCOMPARE(form->last_page, -1);
        QCOMPARE(list->calls, 2);
        QCOMPARE(free->calls, free_before + 1);
    }

    // There is nothing at those places: nothing is called and the current tab stays.
    void tab_change_without_a_widget_is_harmless() {
        MainWindow w(1);
        QTabWidget* tabs = w.tab_widget();
        while (tabs->count() > 0) delete tabs->widget(0);
        auto* list = new InvokableRefresh;
        tabs->addTab(list, MainWindow::tab_title(1));  // made current, so refreshed once
        const int before = list->calls;
        w.on_tab_changed(-1);
        w.on_tab_changed(7);
        QCOMPARE(list->calls, before);
        QCOMPARE(tabs->currentWidget(), list);
        w.on_tab_changed(0);
        QCOMPARE(list->calls, before + 1);
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
