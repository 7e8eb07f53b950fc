#include "gallery.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QInputDialog>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <exception>

#include "ui/shell/app_shell.h"

namespace gallery {

namespace {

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

// The pixels of a picture, as one digest: equal digests, the same picture.
QByteArray digest(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::number(image.width()) + 'x' + QByteArray::number(image.height()));
    for (int y = 0; y < image.height(); ++y)
        hash.addData(
            QByteArrayView(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 4));
    return hash.result();
}

}  // namespace

}  // namespace gallery

int main(int argc, char** argv) {
    // `gallery OUT [name-part]` writes every entry as it shows on a large screen, then (a second
    // run of itself, as the screen is fixed when the application starts) every window as it
    // opens on the desks' 1366 x 768 screen, beside it as NAME@1366x768.png (unless it is the
    // same picture as one written already).
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    const bool desk_1366 = args.removeAll(QStringLiteral("--desk-1366")) > 0;
    gallery::set_on_desk_1366(desk_1366);
    QTemporaryDir screen_dir;
    gallery::use_desk_screen(screen_dir, desk_1366 ? gallery::DESK_1366 : QSize(1920, 1200));
    QApplication app(argc, argv);
    shell::set_up_look(app);
    int faces = 0;
    for (const QString& family : QFontDatabase::families())
        if (family.startsWith(QStringLiteral("Vazirmatn")))
            faces += int(QFontDatabase::styles(family).size());

    const QString out = !args.isEmpty() ? args[0] : QStringLiteral("gallery");
    const QString only = args.size() > 1 ? args[1] : QString();
    const QString suffix =
        desk_1366 ? QStringLiteral("@%1x%2").arg(gallery::DESK_1366.width()).arg(gallery::DESK_1366.height())
                  : QString();
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "gallery: cannot make the folder %s\n", qPrintable(out));
        return 1;
    }
    std::printf("gallery: %d Vazirmatn faces; pictures in %s%s\n", faces,
                qPrintable(QDir(out).absolutePath()), desk_1366 ? " (the desks' 1366 x 768 screen)" : "");

    // What the entries about to run showed in an older run goes first: every picture in the
    // folder is of this build, and an entry that fails leaves none.
    for (const gallery::Entry& entry : gallery::entries()) {
        const QString name = QString::fromLatin1(entry.name);
        if (only.isEmpty() || name.contains(only)) QFile::remove(QDir(out).filePath(name + suffix + ".png"));
    }

    int written = 0;
    // On the desks' screen a window that looks just as it did on the large one (the log-in, a
    // dialog at its own size), or as one this run photographed already, is not written again:
    // its line names the picture it is.
    QHash<QByteArray, QString> written_here;
    QElapsedTimer clock;
    clock.start();
    const gallery::RunCount count =
        gallery::run_entries(only, [&](const gallery::Entry& entry, gallery::Bench& bench, QWidget* subject) {
            const QImage image = gallery::picture(bench, subject);
            const QString name = QString::fromLatin1(entry.name) + suffix;
            const QString file = QDir(out).filePath(name + QStringLiteral(".png"));
            if (desk_1366) {
                const QByteArray pixels = gallery::digest(image);
                const QString large = QString::fromLatin1(entry.name) + QStringLiteral(".png");
                const QImage on_large(QDir(out).filePath(large));
                QString same = !on_large.isNull() && gallery::digest(on_large) == pixels
                                   ? large
                                   : written_here.value(pixels);
                if (!same.isEmpty()) {
                    std::printf("gallery: %s.png is %s\n", qPrintable(name), qPrintable(same));
                    return;
                }
                written_here.insert(pixels, name + QStringLiteral(".png"));
            }
            if (!image.save(file)) throw std::runtime_error("cannot write " + file.toStdString());
            ++written;
            std::printf("gallery: %s.png %dx%d\n", qPrintable(name), image.width(), image.height());
        });
    std::printf("gallery: %d pictures, %d failures, %lld ms\n", written, count.failures,
                static_cast<long long>(clock.elapsed()));
    bool ok = count.failures == 0 && written > 0;
    if (!desk_1366) {
        std::fflush(stdout);
        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(QCoreApplication::applicationFilePath(),
                     QStringList{QStringLiteral("--desk-1366")} + args);
        if (!second.waitForFinished(-1) || second.exitStatus() != QProcess::NormalExit ||
            second.exitCode() != 0)
            ok = false;
    }
    return ok ? 0 : 1;
}
