// The application's start-up, step for step as main does it, up to the exposed log-in window:
// the desk executable's log-in stage, which loads the desk module (and opens the local store)
// only at a log-in.
#include <QApplication>

#include "expose_watch.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/login_window.h"

int main(int argc, char** argv) {
    shell::begin_font_warm_up();

    QApplication app(argc, argv);
    shell::set_up_look(app);

    shell::AppShell shell;
    shell.start();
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
