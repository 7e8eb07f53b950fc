#include "ui/shell/app_shell.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QToolTip>
#include <QTranslator>

#include "core/log.h"
#include "reports/reception_sheet.h"
#include "ui/shell/login_window.h"
#include "ui/shell/main_window.h"

namespace shell {

QString application_style_sheet() {
    return QStringLiteral(
        "QWidget { font-family: \"Tahoma\", \"Segoe UI\"; }\n"
        "QTabWidget::pane { border: 1px solid #ccc; }\n");
}

int register_fonts() { return reports::register_embedded_fonts(); }

QString install_qt_translation(QApplication& app) {
    const QStringList folders = {QCoreApplication::applicationDirPath(),
                                 QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
                                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString& folder : folders) {
        auto* translator = new QTranslator(&app);
        if (translator->load(QStringLiteral("qtbase_fa"), folder) && QCoreApplication::installTranslator(translator))
            return translator->filePath();
        delete translator;
    }
    return {};
}

void set_up_look(QApplication& app) {
    register_fonts();
    install_qt_translation(app);
    // Every window of the desk runs right to left. A widget's own direction places its parts,
    // but Qt 6 starts each painter in the application's direction, and the styles draw the
    // texts of combo boxes, check boxes and text boxes with that painter: left to right, a
    // leading emoji lands at the wrong end and "۲۰ تا ۳۰" reads "۲۰ ۳۰ تا". Set once here, it
    // reaches every window and dialog.
    QApplication::setLayoutDirection(Qt::RightToLeft);
    app.setStyleSheet(application_style_sheet());
    // Tooltips are windows of their own, out of reach of each window's style sheet: they take
    // the desk's dark colours here instead of the platform's pale yellow.
    QPalette tips = QToolTip::palette();
    tips.setColor(QPalette::ToolTipBase, QColor(0x1e, 0x29, 0x3b));  // #1e293b, the cards
    tips.setColor(QPalette::ToolTipText, QColor(0xf1, 0xf5, 0xf9));  // #f1f5f9
    tips.setColor(QPalette::Window, QColor(0x1e, 0x29, 0x3b));
    tips.setColor(QPalette::WindowText, QColor(0xf1, 0xf5, 0xf9));
    QToolTip::setPalette(tips);
}

void set_up_application(QApplication& app) {
    logging::configure();
    set_up_look(app);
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
    main_ = std::make_unique<MainWindow>(user_id);
    main_->show();
    if (login_) login_->close();
}

}  // namespace shell
