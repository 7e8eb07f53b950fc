// Makes the log-in window's lock pictures (src/ui/shell/lock_icon): the emoji "🔐" drawn by the
// colour-emoji font as the window's icon label drew it as text, at its size, for screens of
// ratio 1 and 2. The window paints these instead of going to the emoji font at start-up.
//
//   QT_QPA_PLATFORM=offscreen lock_icon OUT_DIR
//
// Each file: width and height (two little-endian 32-bit numbers), then premultiplied ARGB pixels.

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QStyle>
#include <QtEndian>
#include <cstdio>

#include "ui/shell/app_shell.h"
#include "ui/shell/login_window.h"

namespace {

bool write_picture(const QImage& image, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const quint32 size[2] = {qToLittleEndian(quint32(image.width())),
                             qToLittleEndian(quint32(image.height()))};
    file.write(reinterpret_cast<const char*>(size), sizeof size);
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const quint32 pixel = qToLittleEndian(line[x]);
            file.write(reinterpret_cast<const char*>(&pixel), 4);
        }
    }
    return file.error() == QFileDevice::NoError;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: lock_icon OUT_DIR\n");
        return 2;
    }
    shell::set_up_look(app);

    // Where the icon stands in the window, and the font its style gives it.
    LoginWindow window;
    window.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QLabel* icon = nullptr;
    for (QLabel* label : window.findChildren<QLabel*>())
        if (label->text() == QStringLiteral("🔐")) icon = label;
    if (!icon) {
        std::fprintf(stderr, "lock_icon: the log-in window has no lock label\n");
        return 1;
    }

    // The emoji as a plain text label of that font and size draws it, cut to the box the text
    // takes (its size hint), where a picture of that size is centred.
    QLabel text(QStringLiteral("🔐"));
    text.setFont(icon->font());
    text.setAlignment(Qt::AlignCenter);
    text.resize(icon->contentsRect().size());
    text.ensurePolished();
    const QRect box = QStyle::alignedRect(Qt::RightToLeft, Qt::AlignCenter, text.sizeHint(), text.rect());
    for (int ratio : {1, 2}) {
        QImage canvas(text.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        canvas.setDevicePixelRatio(ratio);
        canvas.fill(Qt::transparent);
        text.render(&canvas, QPoint(), QRegion(), QWidget::DrawChildren);
        const QImage picture = canvas.copy(QRect(box.topLeft() * ratio, box.size() * ratio));
        const QString path =
            QStringLiteral("%1/lock_icon_%2x.argb").arg(QString::fromLocal8Bit(argv[1])).arg(ratio);
        if (!write_picture(picture, path)) {
            std::fprintf(stderr, "lock_icon: cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s: %dx%d\n", qPrintable(path), picture.width(), picture.height());
    }
    return 0;
}
