#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include "core/settings.h"
#include "database/db.h"
#include "ui/shell/app_shell.h"

int main(int argc, char** argv) {
    shell::begin_font_warm_up();
#ifdef Q_OS_WIN
    // Started from its shortcut, an installed desk would write its working files (the robot
    // log, the portal's saved log-in, the screenshots) among the program's files, which a
    // machine-wide install does not let it write and an uninstall would strand: they go to
    // the user's data folder beside the local store instead.
    if (settings::packaged()) {
        const db::PathInputs inputs = db::current_path_inputs();
        if (!inputs.executable_dir.isEmpty() && QDir(QDir::currentPath()) == QDir(inputs.executable_dir)) {
            try {
                QDir::setCurrent(QFileInfo(db::get_db_path()).absolutePath());
            } catch (const std::exception&) {
                // No data folder: the files stay where the program was started.
            }
        }
    }
#endif

#ifdef Q_OS_WIN
    // Qt's default GDI font engine has crashed on the emoji of the desk's labels; DirectWrite
    // draws them. Chosen here, before the application object reads it, unless set already.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "windows:fontengine=directwrite");
#endif
    QApplication app(argc, argv);
    // The log-in stage writes no log: the process log is opened by the desk module, which
    // holds everything that writes one (app/desk_module.cpp).
    shell::set_up_look(app);

    shell::AppShell shell;
    // The local store is created or upgraded by the desk module when it loads, at the first
    // log-in, before the main window that keeps receptions there: the log-in window shows
    // nothing of it, so neither the clerk nor the window waits for it (app/desk_module.h). A
    // store that cannot be opened costs one line on standard error.
    shell.start();
    return app.exec();
}
