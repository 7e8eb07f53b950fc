#include "gallery.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QTemporaryDir>
#include <QInputDialog>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <QtTest>
#include <cstdio>
#include <exception>

#include "database/db.h"
#include "database/send_queue.h"
#include "services/api_client.h"
#include "services/free_customer_api.h"
#include "support/typing.h"
#include "ui/shell/app_shell.h"

namespace gallery {

Bench::Bench(testing_support::FakeServer& server_)
    : server(server_), free_api_(std::make_unique<FreeCustomerAPI>(server_.base_url("/api"), 5)) {}

Bench::~Bench() {
    // Windows first: they may use the client.
    while (!windows_.empty()) windows_.pop_back();
}

void Bench::place(QWidget* window, QSize size) {
    if (size.isValid()) window->resize(size);
    window->move(40, 40);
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
    QTest::qWaitForWindowExposed(combo->view()->window());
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
        p.drawRoundedRect(QRect(at, top.size() / top.devicePixelRatio()).adjusted(-i, -i + 3, i, i + 3), 8, 8);
    }
    p.drawImage(at, top);
    p.setPen(QPen(QColor("#0ea5e9"), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(at, top.size() / top.devicePixelRatio()).adjusted(0, 0, -1, -1));
}

QImage picture(Bench& bench, QWidget* subject) {
    QWidget* window = subject->window();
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
    if (bench.recorder.count() > 0) {
        const messages::Shown shown = bench.recorder.last();
        std::unique_ptr<QWidget> box;
        QPrinter printer;  // outlives the print dialog drawn below
        if (shown.kind == messages::Kind::Print) {
            box = messages::make_print_dialog(window, &printer, shown.title);
        } else if (shown.kind == messages::Kind::Input) {
            box = messages::make_input_dialog(window, shown.title, shown.text, QString(), false);
        } else if (shown.kind == messages::Kind::Question) {
            box = messages::make_box(QMessageBox::Question, window, shown.title, shown.text,
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        } else {
            box = messages::make_box(icon_of(shown.kind), window, shown.title, shown.text);
        }
        box->show();
        QTest::qWaitForWindowExposed(box.get());
        Bench::settle();
        const QImage top = box->grab().toImage();
        const QSize s = top.size() / top.devicePixelRatio();
        const QPoint at((image.width() - s.width()) / 2, std::max(20, (image.height() - s.height()) / 3));
        draw_over(image, top, at);
    }
    return image;
}

}  // namespace

}  // namespace gallery

int main(int argc, char** argv) {
    // The offscreen platform's one screen is 800 x 600 unless told otherwise, and a combo box's
    // list is kept on the screen: a desk-sized screen lets every list open where it belongs.
    QTemporaryDir screen_dir;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (screen_dir.isValid() && (platform.isEmpty() || platform == "offscreen")) {
        QFile config(screen_dir.filePath(QStringLiteral("screen.json")));
        if (config.open(QIODevice::WriteOnly)) {
            config.write(R"({"screens": [{"name": "desk", "x": 0, "y": 0, "width": 1920, "height": 1200,
                             "logicalDpi": 96, "logicalBaseDpi": 96}]})");
            config.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
        }
    }
    QApplication app(argc, argv);
    shell::set_up_look(app);
    int faces = 0;
    for (const QString& family : QFontDatabase::families())
        if (family.startsWith(QStringLiteral("Vazirmatn"))) faces += int(QFontDatabase::styles(family).size());

    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("gallery");
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "gallery: cannot make the folder %s\n", qPrintable(out));
        return 1;
    }
    std::printf("gallery: %d Vazirmatn faces; pictures in %s\n", faces, qPrintable(QDir(out).absolutePath()));

    // A local store of the gallery's own, empty before each entry (the send queue lives there).
    QTemporaryDir store_dir;
    db::set_db_path_for_tests(store_dir.filePath(QStringLiteral("app.db")));
    db::init_db();

    testing_support::FakeServer server;
    qputenv("VELMARAN_API_URL", server.base_url("/api").toUtf8());
    api::set_current_user(7, "operator", "mvm", "desk");

    int failures = 0, written = 0;
    QElapsedTimer clock;
    clock.start();
    for (const gallery::Entry& entry : gallery::entries()) {
        const QString name = QString::fromLatin1(entry.name);
        if (!only.isEmpty() && !name.contains(only)) continue;
        server.clear_requests();
        for (const db::QueuedReception& car : db::queued_receptions()) db::remove_queued(car.id);
        gallery::install_backend(server);
        qputenv("VELMARAN_API_URL", server.base_url("/api").toUtf8());
        try {
            gallery::Bench bench(server);
            QWidget* subject = entry.run(bench);
            if (!subject) throw std::runtime_error("the entry gave nothing to photograph");
            const QImage image = gallery::picture(bench, subject);
            const QString file = QDir(out).filePath(name + QStringLiteral(".png"));
            if (!image.save(file)) throw std::runtime_error("cannot write " + file.toStdString());
            ++written;
            std::printf("gallery: %s.png %dx%d\n", entry.name, image.width(), image.height());
        } catch (const std::exception& e) {
            ++failures;
            std::fprintf(stderr, "gallery: %s failed: %s\n", entry.name, e.what());
        }
    }
    std::printf("gallery: %d pictures, %d failures, %lld ms\n", written, failures,
                static_cast<long long>(clock.elapsed()));
    return failures == 0 && written > 0 ? 0 : 1;
}
