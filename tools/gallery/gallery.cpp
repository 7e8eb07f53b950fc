#include "gallery.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QTemporaryDir>
#include <QInputDialog>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QtTest>
#include <cstdio>
#include <exception>

#include "ui/shell/app_shell.h"

namespace gallery {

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
    QTemporaryDir screen_dir;
    gallery::use_desk_screen(screen_dir);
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

    int written = 0;
    QElapsedTimer clock;
    clock.start();
    const gallery::RunCount count =
        gallery::run_entries(only, [&](const gallery::Entry& entry, gallery::Bench& bench, QWidget* subject) {
            const QImage image = gallery::picture(bench, subject);
            const QString file = QDir(out).filePath(QString::fromLatin1(entry.name) + QStringLiteral(".png"));
            if (!image.save(file)) throw std::runtime_error("cannot write " + file.toStdString());
            ++written;
            std::printf("gallery: %s.png %dx%d\n", entry.name, image.width(), image.height());
        });
    std::printf("gallery: %d pictures, %d failures, %lld ms\n", written, count.failures,
                static_cast<long long>(clock.elapsed()));
    return count.failures == 0 && written > 0 ? 0 : 1;
}
