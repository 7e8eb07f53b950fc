#include <QApplication>

#include "database/db.h"
#include "ui/app_shell.h"

int main(int argc, char** argv) {
    // The local store comes first, before any Qt object exists. Nothing the desk works with
    // depends on it, so a store that cannot be opened costs one line on standard error and
    // the log-in window still opens.
    db::init_db_at_startup();

    QApplication app(argc, argv);
    shell::set_up_application(app);

    shell::AppShell shell;
    shell.start();
    return app.exec();
}
