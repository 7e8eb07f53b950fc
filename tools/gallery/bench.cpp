// The gallery's bench (gallery.h): the windows an entry builds, and the run of the entries on
// the desk's own stage (local store, test backend, logged-in user). Shared by the gallery's
// picture writer and the tests that look at every window it shows.

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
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

void use_desk_screen(QTemporaryDir& dir) {
    // The offscreen platform's one screen is 800 x 600 unless told otherwise, and a combo box's
    // list is kept on the screen: a desk-sized screen lets every list open where it belongs.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!dir.isValid() || !(platform.isEmpty() || platform == "offscreen")) return;
    QFile config(dir.filePath(QStringLiteral("screen.json")));
    if (!config.open(QIODevice::WriteOnly)) return;
    config.write(R"({"screens": [{"name": "desk", "x": 0, "y": 0, "width": 1920, "height": 1200,
                     "logicalDpi": 96, "logicalBaseDpi": 96}]})");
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
