// The gallery's bench (gallery.h): the windows an entry builds, and the run of the entries on
// the desk's own stage (local store, test backend, logged-in user). Shared by the gallery's
// picture writer and the tests that look at every window it shows.

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QInputDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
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
#include "ui/shell/screen_fit.h"

namespace gallery {

Bench::Bench(testing_support::FakeServer& server_)
    : server(server_), free_api_(std::make_unique<FreeCustomerAPI>(server_.base_url("/api"), 5)) {}

Bench::~Bench() {
    // Windows first: they may use the client.
    while (!windows_.empty()) windows_.pop_back();
}

namespace {
bool on_desk_1366_ = false;
}

void set_on_desk_1366(bool on) { on_desk_1366_ = on; }
bool on_desk_1366() { return on_desk_1366_; }

void Bench::place(QWidget* window, QSize size) {
    if (!on_desk_1366()) {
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
    (void)QTest::qWaitForWindowExposed(combo->view()->window());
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

void use_desk_screen(QTemporaryDir& dir, QSize size) {
    // The offscreen platform's one screen is 800 x 600 unless told otherwise, and a combo box's
    // list is kept on the screen: a desk-sized screen lets every list open where it belongs.
    // (A run started by another gives its own screen: the platform named with its file.)
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!dir.isValid() || !(platform.isEmpty() || platform.startsWith("offscreen"))) return;
    QFile config(dir.filePath(QStringLiteral("screen.json")));
    if (!config.open(QIODevice::WriteOnly)) return;
    config.write(QStringLiteral(R"({"screens": [{"name": "desk", "x": 0, "y": 0, "width": %1, "height": %2,
                                   "logicalDpi": 96, "logicalBaseDpi": 96}]})")
                     .arg(size.width())
                     .arg(size.height())
                     .toUtf8());
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
}

RunCount run_entries(const QString& only, const std::function<void(const Entry&, Bench&, QWidget*)>& look) {
    // A local store of the gallery's own, empty before each entry (the send queue lives there).
    QTemporaryDir store_dir;
    db::set_db_path_for_tests(store_dir.filePath(QStringLiteral("app.db")));
    db::init_db();

    testing_support::FakeServer server;
    qputenv("VELMARAN_API_URL", server.base_url("/api").toUtf8());
    api::set_current_user(7, "operator", "mvm", "desk");

    RunCount count;
    for (const Entry& entry : entries()) {
        const QString name = QString::fromLatin1(entry.name);
        if (!only.isEmpty() && !name.contains(only)) continue;
        if (on_desk_1366() && !entry.on_screen) continue;
        ++count.run;
        server.clear_requests();
        for (const db::QueuedReception& car : db::queued_receptions()) db::remove_queued(car.id);
        install_backend(server);
        qputenv("VELMARAN_API_URL", server.base_url("/api").toUtf8());
        try {
            Bench bench(server);
            QWidget* subject = entry.run(bench);
            if (!subject) throw std::runtime_error("the entry gave nothing to photograph");
            look(entry, bench, subject);
        } catch (const std::exception& e) {
            ++count.failures;
            std::fprintf(stderr, "gallery: %s failed: %s\n", entry.name, e.what());
        }
    }
    return count;
}

}  // namespace gallery
