#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QInputDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cstdio>
#include <exception>

#include "database/db.h"
#include "database/send_queue.h"
#include "gallery.h"
#include "services/api_client.h"
#include "services/free_customer_api.h"
#include "support/typing.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/screen_fit.h"

namespace gallery {

Bench::Bench(testing_support::FakeServer& server_)
    : server(server_), free_api_(std::make_unique<FreeCustomerAPI>(server_.base_url("/api"), 5)) {}

Bench::~Bench() {
    // Windows first: they may use the client.
    while (!windows_.empty()) windows_.pop_back();
}

namespace {
bool desk_screen_ = false;
}

void set_desk_screen(bool on) { desk_screen_ = on; }
bool desk_screen() { return desk_screen_; }

void use_offscreen_screen(const QString& folder, QSize size) {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("offscreen")) return;
    QFile config(QDir(folder).filePath(QStringLiteral("screen.json")));
    if (!config.open(QIODevice::WriteOnly)) return;
    config.write(QStringLiteral(R"({"screens": [{"name": "desk", "x": 0, "y": 0, "width": %1, "height": %2,
                                   "logicalDpi": 96, "logicalBaseDpi": 96}]})")
                     .arg(size.width())
                     .arg(size.height())
                     .toUtf8());
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
}

void Bench::place(QWidget* window, QSize size) {
    if (!desk_screen()) {
        if (size.isValid()) window->resize(size);
        window->move(40, 40);
    } else if (!qobject_cast<QMainWindow*>(window) && !qobject_cast<QDialog*>(window)) {
        // The main window keeps the size and place it takes on this screen, a dialog its own
        // (cut to the screen); a bare widget gets what it asked for as far as the screen goes.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        if (size.isValid()) window->resize(screen_fit::fitted_size(size, area));
        window->move(area.topLeft() +
                     QPoint(screen_fit::FRAME_ALLOWANCE.left(), screen_fit::FRAME_ALLOWANCE.top()));
    }
    window->show();
    if (!QTest::qWaitForWindowExposed(window)) throw std::runtime_error("the window never came on screen");
    settle();
}

void Bench::type(QWidget* widget, const QString& text) {
    widget->setFocus();
    testing_support::type_text(widget, text);
}

void Bench::click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

void Bench::settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

void Bench::open_popup(QComboBox* combo) {
    combo->showPopup();
    if (!QTest::qWaitForWindowExposed(combo->view()->window()))
        throw std::runtime_error("the list never opened");
    settle();
    popup = combo;
}

void Bench::while_busy(QWidget* window, const std::function<void()>& blocking) {
    // The call waits in a local event loop that takes no input but still runs timers and
    // repaints: the picture is taken from there, while the desk waits for the backend.
    QTimer::singleShot(400, window, [this, window] { busy_picture = window->grab().toImage(); });
    blocking();
    if (busy_picture.isNull()) throw std::runtime_error("the call ended before the busy picture was taken");
}

namespace {

QMessageBox::Icon icon_of(messages::Kind kind) {
    switch (kind) {
        case messages::Kind::Information:
            return QMessageBox::Information;
        case messages::Kind::Warning:
            return QMessageBox::Warning;
        case messages::Kind::Critical:
            return QMessageBox::Critical;
        default:
            return QMessageBox::Question;
    }
}

// Draws `top` over `base` at `at`, with a thin frame and a soft shadow as a window manager
// would, so a box reads as a window of its own.
void draw_over(QImage& base, const QImage& top, QPoint at) {
    QPainter p(&base);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 6; i > 0; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 18));
        p.drawRoundedRect(QRect(at, top.size() / top.devicePixelRatio()).adjusted(-i, -i + 3, i, i + 3), 8,
                          8);
    }
    p.drawImage(at, top);
    p.setPen(QPen(QColor("#0ea5e9"), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(at, top.size() / top.devicePixelRatio()).adjusted(0, 0, -1, -1));
}

}  // namespace

ShownBox show_last_box(Bench& bench, QWidget* window) {
    ShownBox shown_box;
    if (bench.recorder.count() == 0) return shown_box;
    const messages::Shown shown = bench.recorder.last();
    std::unique_ptr<QWidget> box;
    if (shown.kind == messages::Kind::Print) {
        shown_box.printer = std::make_unique<QPrinter>();
        box = messages::make_print_dialog(window, shown_box.printer.get(), shown.title);
    } else if (shown.kind == messages::Kind::Input) {
        box = messages::make_input_dialog(window, shown.title, shown.text, QString(), false);
    } else if (shown.kind == messages::Kind::Question) {
        box = messages::make_box(QMessageBox::Question, window, shown.title, shown.text,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    } else {
        box = messages::make_box(icon_of(shown.kind), window, shown.title, shown.text);
    }
    box->show();
    if (!QTest::qWaitForWindowExposed(box.get())) throw std::runtime_error("the box never came on screen");
    Bench::settle();
    shown_box.box = std::move(box);
    return shown_box;
}

QImage picture(Bench& bench, QWidget* subject) {
    QWidget* window = subject->window();
    // What the entry did last (a text set, a row loaded) is laid out before the window is
    // photographed, as the desk lays it out before it paints; a label photographed at the
    // width it had before its text came would read as cut.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    Bench::settle();
    QImage image = bench.busy_picture.isNull() ? window->grab().toImage() : bench.busy_picture;
    image = image.convertToFormat(QImage::Format_ARGB32);
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));

    if (bench.popup && bench.popup->view()->isVisible()) {
        QWidget* list = bench.popup->view()->window();
        draw_over(image, list->grab().toImage(), list->mapToGlobal(QPoint(0, 0)) - origin);
    }

    // A tooltip shown over the window, where it stands.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible() || !top->inherits("QTipLabel")) continue;
        QPainter p(&image);
        p.drawImage(top->mapToGlobal(QPoint(0, 0)) - origin, top->grab().toImage());
    }

    // The last box the window showed through the seam, as the real box draws it.
    const ShownBox shown = show_last_box(bench, window);
    if (shown.box) {
        const QImage top = shown.box->grab().toImage();
        const QSize s = top.size() / top.devicePixelRatio();
        const QPoint at((image.width() - s.width()) / 2, std::max(20, (image.height() - s.height()) / 3));
        draw_over(image, top, at);
    }
    return image;
}

}  // namespace gallery
