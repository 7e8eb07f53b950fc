#include "ui/shell/app_shell.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QResource>
#include <QToolTip>
#include <QTranslator>
#include <QWidget>

#ifdef VELMARAN_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#include <pthread.h>
#include <sched.h>
#endif

#include "ui/shell/login_window.h"

namespace shell {

QString application_style_sheet() {
    // The desk's font first in every widget, also those no window style names a font for
    // (buttons, check boxes, the standard dialogs' parts); the embedded Vazirmatn is always
    // there, so Tahoma and Segoe UI only stand behind it.
    return QStringLiteral(
        "QWidget { font-family: \"Vazirmatn\", \"Segoe UI\", \"Tahoma\"; }\n"
        "QTabWidget::pane { border: 1px solid #ccc; }\n");
}

QStringList desk_font_families() {
    return {QStringLiteral("Vazirmatn"), QStringLiteral("Segoe UI"), QStringLiteral("Tahoma")};
}

namespace {

#ifdef VELMARAN_HAVE_FONTCONFIG
struct FontWarmUp {
    pthread_t thread{};
    bool running = false;
};

FontWarmUp& font_warm_up() {
    static FontWarmUp warm_up;
    return warm_up;
}

void* read_font_configuration(void*) {
    FcInit();
    return nullptr;
}
#endif

// The first use of the font database reads fontconfig's configuration, some sixty files that
// take longer than making the application object: the warm-up has read them by then.
void finish_font_warm_up() {
#ifdef VELMARAN_HAVE_FONTCONFIG
    FontWarmUp& warm_up = font_warm_up();
    if (warm_up.running) pthread_join(warm_up.thread, nullptr);
    warm_up.running = false;
#endif
}

}  // namespace

void begin_font_warm_up() {
#ifdef VELMARAN_HAVE_FONTCONFIG
    FontWarmUp& warm_up = font_warm_up();
    if (warm_up.running) return;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
#ifdef __linux__
    // Linux queues a new thread on its parent's processor, and there it waited for the parent's
    // time slices while the parent made the application object: the two took turns on one
    // processor and the reading ran no earlier than it would have in line. Started on any other
    // processor the process may use, it runs beside the parent from the start.
    cpu_set_t processors;
    const int here = sched_getcpu();
    if (here >= 0 && sched_getaffinity(0, sizeof processors, &processors) == 0 &&
        CPU_ISSET(here, &processors) && CPU_COUNT(&processors) > 1) {
        CPU_CLR(here, &processors);
        pthread_attr_setaffinity_np(&attributes, sizeof processors, &processors);
    }
#endif
    warm_up.running = pthread_create(&warm_up.thread, &attributes, read_font_configuration, nullptr) == 0;
    pthread_attr_destroy(&attributes);
#endif
}

int register_fonts() {
    finish_font_warm_up();
    int count = 0;
    const QDir dir(QStringLiteral(":/fonts"));
    // Listed without a name filter, which would compile a wildcard pattern for the whole run
    // of the program (its engine and memory) only to pick the faces out of four files.
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        if (!name.endsWith(QLatin1String(".ttf"), Qt::CaseInsensitive)) continue;
        const QString path = dir.filePath(name);
        // An uncompressed face is handed over where it lies, in the program's own read-only
        // image, which lives as long as the process: no copy on the heap.
        const QResource face(path);
        int id = -1;
        if (face.isValid() && face.compressionAlgorithm() == QResource::NoCompression && face.data()) {
            id = QFontDatabase::addApplicationFontFromData(
                QByteArray::fromRawData(reinterpret_cast<const char*>(face.data()), face.size()));
        } else {
            id = QFontDatabase::addApplicationFont(path);
        }
        if (id >= 0) ++count;
    }
    return count;
}

QString install_qt_translation(QApplication& app) {
    const QStringList folders = {QCoreApplication::applicationDirPath(),
                                 QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
                                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString& folder : folders) {
        auto* translator = new QTranslator(&app);
        if (translator->load(QStringLiteral("qtbase_fa"), folder) &&
            QCoreApplication::installTranslator(translator))
            return translator->filePath();
        delete translator;
    }
    return {};
}

void set_up_look(QApplication& app) {
    // The fonts come last: their registration waits for the font configuration that is read
    // on its own thread meanwhile (begin_font_warm_up), and the rest does not need it.
    install_qt_translation(app);
    // Every window of the desk runs right to left. A widget's own direction places its parts,
    // but Qt 6 starts each painter in the application's direction, and the styles draw the
    // texts of combo boxes, check boxes and text boxes with that painter: left to right, a
    // leading emoji lands at the wrong end and "۲۰ تا ۳۰" reads "۲۰ ۳۰ تا". Set once here, it
    // reaches every window and dialog.
    QApplication::setLayoutDirection(Qt::RightToLeft);
    app.setStyleSheet(application_style_sheet());
    // What no style sheet reaches (a table item's own font, a painter on a picture) starts
    // from the application's font: the same stack.
    QFont font = QApplication::font();
    font.setFamilies(desk_font_families());
    QApplication::setFont(font);
    // Tooltips are windows of their own, out of reach of each window's style sheet: they take
    // the desk's dark colours here instead of the platform's pale yellow.
    QPalette tips = QToolTip::palette();
    tips.setColor(QPalette::ToolTipBase, QColor(0x1e, 0x29, 0x3b));  // #1e293b, the cards
    tips.setColor(QPalette::ToolTipText, QColor(0xf1, 0xf5, 0xf9));  // #f1f5f9
    tips.setColor(QPalette::Window, QColor(0x1e, 0x29, 0x3b));
    tips.setColor(QPalette::WindowText, QColor(0xf1, 0xf5, 0xf9));
    QToolTip::setPalette(tips);
    register_fonts();
}

AppShell::AppShell() = default;
AppShell::~AppShell() = default;

void AppShell::start() {
    login_ = std::make_unique<LoginWindow>();
    connect(login_.get(), &LoginWindow::login_success, this, &AppShell::hand_over);
    login_->show();
}

void AppShell::hand_over(int user_id) {
    if (main_) return;  // one main window for the life of the application
    main_ = open_main_window(user_id);
    if (!main_) return;  // the log-in window stays
    main_->show();
    if (login_) login_->close();
}

}  // namespace shell

// Compiled here rather than in the library's one file of every class's meta-object, for the
// log-in stage's sake (see login_window.cpp).
#include "moc_app_shell.cpp"
