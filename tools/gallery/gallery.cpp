#include "gallery.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QInputDialog>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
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

int main(int argc, char** argv) {
    // `gallery OUT [name-part]` writes every entry as it shows on a large screen, then (a second
    // run of itself, as the screen is fixed when the application starts) every window as it
    // opens on the desk's 1366 x 768 screen, beside it as NAME@1366x768.png.
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    const bool desk = args.removeAll(QStringLiteral("--desk-screen")) > 0;
    gallery::set_desk_screen(desk);
    // The offscreen platform's one screen is 800 x 600 unless told otherwise, and a combo box's
    // list is kept on the screen: a large screen lets every list open where it belongs.
    QTemporaryDir screen_dir;
    if (screen_dir.isValid())
        gallery::use_offscreen_screen(screen_dir.path(), desk ? gallery::DESK_SCREEN : QSize(1920, 1200));
    QApplication app(argc, argv);
    shell::set_up_look(app);
    int faces = 0;
    for (const QString& family : QFontDatabase::families())
        if (family.startsWith(QStringLiteral("Vazirmatn")))
            faces += int(QFontDatabase::styles(family).size());

    const QString out = !args.isEmpty() ? args[0] : QStringLiteral("gallery");
    const QString only = args.size() > 1 ? args[1] : QString();
    const QString suffix =
        desk ? QStringLiteral("@%1x%2").arg(gallery::DESK_SCREEN.width()).arg(gallery::DESK_SCREEN.height())
             : QString();
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "gallery: cannot make the folder %s\n", qPrintable(out));
        return 1;
    }
    std::printf("gallery: %d Vazirmatn faces; pictures in %s%s\n", faces,
                qPrintable(QDir(out).absolutePath()), desk ? " (the desk's 1366 x 768 screen)" : "");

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
        if (desk && !entry.on_screen) continue;
        server.clear_requests();
        for (const db::QueuedReception& car : db::queued_receptions()) db::remove_queued(car.id);
        gallery::install_backend(server);
        qputenv("VELMARAN_API_URL", server.base_url("/api").toUtf8());
        try {
            gallery::Bench bench(server);
            QWidget* subject = entry.run(bench);
            if (!subject) throw std::runtime_error("the entry gave nothing to photograph");
            const QImage image = gallery::picture(bench, subject);
            const QString file = QDir(out).filePath(name + suffix + QStringLiteral(".png"));
            if (!image.save(file)) throw std::runtime_error("cannot write " + file.toStdString());
            ++written;
            std::printf("gallery: %s%s.png %dx%d\n", entry.name, qPrintable(suffix), image.width(),
                        image.height());
        } catch (const std::exception& e) {
            ++failures;
            std::fprintf(stderr, "gallery: %s failed: %s\n", entry.name, e.what());
        }
    }
    std::printf("gallery: %d pictures, %d failures, %lld ms\n", written, failures,
                static_cast<long long>(clock.elapsed()));
    bool ok = failures == 0 && written > 0;
    if (!desk) {
        std::fflush(stdout);
        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(QCoreApplication::applicationFilePath(),
                     QStringList{QStringLiteral("--desk-screen")} + args);
        if (!second.waitForFinished(-1) || second.exitStatus() != QProcess::NormalExit ||
            second.exitCode() != 0)
            ok = false;
    }
    return ok ? 0 : 1;
}
