#include "ui/shell/main_window.h"

#include <QCloseEvent>
#include <QFont>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "services/free_customer_api.h"
#include "ui/analysis/analysis_tab.h"
#include "ui/free_customers/free_customers.h"
#include "ui/reception/reception_form.h"
#include "ui/reception/reception_list.h"
#include "ui/reception/send_queue.h"
#include "ui/robot/robot_guard.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/keys.h"

namespace shell {

std::unique_ptr<QWidget> open_main_window(int user_id) { return std::make_unique<MainWindow>(user_id); }

MainWindow* AppShell::main_window() const { return static_cast<MainWindow*>(main_.get()); }

}  // namespace shell

namespace {

const char* const kStyle = R"css(
QMainWindow, QWidget#central_widget {
    background-color: #0f172a;
}
QTabWidget::pane {
    background-color: #1e293b;
    border: 1px solid #334155;
    border-radius: 12px;
    top: -1px;
}
QTabBar::tab {
    background-color: #1e293b;
    color: #94a3b8;
    border: 1px solid #334155;
    border-bottom: none;
    border-top-left-radius: 10px;
    border-top-right-radius: 10px;
    padding: 10px 22px;
    margin-right: 4px;
    font-family: "Vazirmatn", "Segoe UI", "Tahoma";
    font-size: 13px;
    font-weight: 600;
}
QTabBar::tab:selected {
    background-color: #0ea5e9;
    color: #ffffff;
    border-color: #0ea5e9;
}
QTabBar::tab:hover:!selected {
    background-color: #334155;
    color: #f8fafc;
}
QLabel {
    color: #cbd5e1;
    font-family: "Vazirmatn", "Segoe UI", "Tahoma";
    font-size: 13px;
    font-weight: 500;
}
QLineEdit {
    background-color: #0f172a;
    color: #f8fafc;
    border: 1px solid #334155;
    border-radius: 8px;
    padding: 8px 12px;
    font-family: "Vazirmatn", "Segoe UI", "Tahoma";
    font-size: 13px;
}
QLineEdit:focus {
    background-color: #0b1120;
    border: 1px solid #0ea5e9;
}
QPushButton#btn_analyze {
    background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 #0ea5e9, stop: 1 #0284c7);
    color: #ffffff;
    border: none;
    border-radius: 8px;
    padding: 8px 24px;
    font-family: "Vazirmatn", "Segoe UI", "Tahoma";
    font-size: 13px;
    font-weight: 700;
}
QPushButton#btn_analyze:hover {
    background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 #38bdf8, stop: 1 #0ea5e9);
}
QPushButton#btn_analyze:pressed {
    background: #0369a1;
}
QPushButton#btn_analyze:disabled {
    background: #475569;
    color: #94a3b8;
}
QTableWidget {
    background-color: #0f172a;
    color: #f8fafc;
    selection-color: #ffffff;
    selection-background-color: #334155;
    border: 1px solid #334155;
    gridline-color: #1e293b;
    border-radius: 8px;
    font-family: "Vazirmatn", "Segoe UI", "Tahoma";
    font-size: 12px;
}
QHeaderView::section {
    background-color: #1e293b;
    color: #94a3b8;
    border: none;
    border-bottom: 2px solid #334155;
    border-left: 1px solid #334155;
    padding: 10px;
    font-family: "Vazirmatn", "Segoe UI", "Tahoma";
    font-size: 12px;
    font-weight: 700;
}
QPushButton#queue_badge {
    background-color: #78350f;
    color: #fde68a;
    border: 1px solid #f59e0b;
    border-radius: 10px;
    padding: 6px 14px;
    margin: 0 4px 4px 4px;
    font-family: "Vazirmatn", "Segoe UI", "Tahoma";
    font-size: 13px;
    font-weight: 700;
}
QPushButton#queue_badge:hover {
    background-color: #92400e;
}
QScrollBar:vertical {
    background-color: #0f172a;
    width: 8px;
    border-radius: 4px;
}
QScrollBar::handle:vertical {
    background-color: #334155;
    border-radius: 4px;
}
QScrollBar::handle:vertical:hover {
    background-color: #475569;
}
)css";

}  // namespace

MainWindow::MainWindow(int user_id_, QWidget* parent)
    : QMainWindow(parent),
      user_id(user_id_),
      guard(new RobotGuard(this)),
      free_customer_api(std::make_unique<FreeCustomerAPI>()) {
    setWindowTitle(QStringLiteral("سیستم مدیریت نمایندگی Velmaran "));
    setup_responsive_window();
    setLayoutDirection(Qt::RightToLeft);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("central_widget"));
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);

    tabs = new QTabWidget(central);
    // The desk's font stack at the tabs' 10 pt, so that what a tab does not style itself is
    // written in Vazirmatn as well.
    QFont tab_font;
    tab_font.setFamilies(shell::desk_font_families());
    tab_font.setPointSize(10);
    tabs->setFont(tab_font);
    tabs->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    build_tabs();
    layout->addWidget(tabs);
    tabs->setMovable(true);
    connect(tabs, &QTabWidget::currentChanged, this, &MainWindow::on_tab_changed);

    queue = new SendQueue(this);
    badge = new QPushButton(SendQueue::badge_text(queue->count()), tabs);
    badge->setObjectName(QStringLiteral("queue_badge"));
    badge->setCursor(Qt::PointingHandCursor);
    badge->setToolTip(QStringLiteral(
        "پذیرش‌هایی که هنگام قطع ارتباط با سرور در این رایانه "
        "ذخیره "
        "شده‌اند"));
    badge->setVisible(queue->count() > 0);
    tabs->setCornerWidget(badge, Qt::TopRightCorner);
    connect(badge, &QPushButton::clicked, this, &MainWindow::open_send_queue);
    connect(queue, &SendQueue::count_changed, this, [this](int n) {
        badge->setText(SendQueue::badge_text(n));
        badge->setVisible(n > 0);
    });
    for (int i = 0; i < tabs->count(); ++i) {
        if (auto* form = qobject_cast<ReceptionForm*>(tabs->widget(i))) {
            connect(form, &ReceptionForm::queued_locally, queue, &SendQueue::refresh_count);
            connect(form, &ReceptionForm::data_saved, queue, &SendQueue::refresh_count);
        }
    }
    setCentralWidget(central);

    keys::on_key(this, keys::NEW_RECEPTION, [this] { open_new_reception(); });
    if (ReceptionForm* form = new_reception_form())
        tabs->setTabToolTip(tabs->indexOf(form), keys::tip_with(QString(), keys::NEW_RECEPTION));

    setStyleSheet(QString::fromUtf8(kStyle));
}

ReceptionForm* MainWindow::new_reception_form() const {
    for (int i = 0; i < tabs->count(); ++i)
        if (auto* form = qobject_cast<ReceptionForm*>(tabs->widget(i)); form && !form->edit_mode) return form;
    return nullptr;
}

void MainWindow::open_new_reception() {
    ReceptionForm* form = new_reception_form();
    if (!form) return;
    tabs->setCurrentWidget(form);
    form->focus_first_field();
}

// The tabs go before the client they use.
MainWindow::~MainWindow() { delete tabs; }

QString MainWindow::tab_title(int index) {
    switch (index) {
        case 0:
            return QStringLiteral("📝 ثبت پذیرش جدید");
        case 1:
            return QStringLiteral("📋 مدیریت و لیست پذیرش‌ها");
        case 2:
            return QStringLiteral("🔍 تحلیل سوابق قطعات");
        case 3:
            return QStringLiteral("مشتریان آزاد");
        default:
            return {};
    }
}

// The tabs in their places. Each working tab is added here, in this order, as it arrives;
// the widgets are children of the tab widget, so the window owns them.
void MainWindow::build_tabs() {
    // tab 0: ReceptionForm, created with no record (new-reception mode)
    tabs->addTab(new ReceptionForm(std::nullopt, tabs), tab_title(0));
    // tab 1: ReceptionList (loads its first page while the window is built)
    tabs->addTab(new ReceptionList(guard, tabs), tab_title(1));
    // tab 2: the parts-history analysis
    tabs->addTab(setup_analysis_tab(), tab_title(2));
    // tab 3: FreeCustomersWidget with the window's one FreeCustomerAPI, inserted at 3
    tabs->insertTab(3, new FreeCustomersWidget(free_customer_api.get(), guard, tabs), tab_title(3));
}

AnalysisTab* MainWindow::setup_analysis_tab() {
    analysis = new AnalysisTab(guard, tabs);
    return analysis;
}

QRect MainWindow::responsive_geometry(const QSize& available) {
    const int W = available.width();
    const int H = available.height();
    const int w = static_cast<int>(W * 0.7);
    const int h = static_cast<int>(H * 0.8);
    // Placed by the computed size; on a small screen the minimum size wins for the size only.
    const int x = (W - w) / 2;
    const int y = (H - h) / 2;
    return QRect(x, y, std::max(w, 800), std::max(h, 600));
}

void MainWindow::setup_responsive_window() {
    QScreen* screen = QGuiApplication::primaryScreen();
    setup_responsive_window(screen ? screen->availableGeometry().size() : QSize(800, 600));
}

void MainWindow::setup_responsive_window(const QSize& available) {
    const QRect g = responsive_geometry(available);
    setMinimumSize(800, 600);
    resize(g.size());
    move(g.topLeft());
}

void MainWindow::on_tab_changed(int index) {
    QWidget* current = tabs->widget(index);
    if (!current) return;
    const QMetaObject* meta = current->metaObject();
    if (meta->indexOfMethod("refresh()") < 0) return;
    QMetaObject::invokeMethod(current, "refresh", Qt::DirectConnection);
}

void MainWindow::open_send_queue() {
    SendQueueDialog dialog(queue, this);
    dialog.exec();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!guard->confirm_close(this)) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
