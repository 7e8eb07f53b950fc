// The application's start-up, step for step as main does it, up to the exposed log-in window.
// The store goes to the file named by the first argument (a scratch folder of the driver).
#include <QApplication>

#include "database/db.h"
#include "expose_watch.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/login_window.h"

int main(int argc, char** argv) {
    shell::begin_font_warm_up();
    if (argc > 1) db::set_db_path_for_tests(QString::fromLocal8Bit(argv[1]));

    QApplication app(argc, argv);
    shell::set_up_application(app);

    shell::AppShell shell;
    shell.start();
    shell::after_first_paint(shell.login_window(), [] { db::init_db_at_startup(); });
    ExposeWatch watch(shell.login_window());
    // start() has shown the window already; a second expose check covers a window exposed
    // before the watch was installed.
    if (shell.login_window()->windowHandle()->isExposed()) {
        std::fputs("exposed\n", stdout);
        std::fflush(stdout);
        return 0;
    }
    return app.exec();
}
