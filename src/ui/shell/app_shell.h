#pragma once
// The application's two stages: the log-in window alone, then the main window alone.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

class QApplication;
class LoginWindow;
class MainWindow;

namespace shell {

// The rule set on the application object, so it reaches every window and dialog, also
// those opened without a parent.
QString application_style_sheet();

// The desk's font stack, Vazirmatn first: the application's font and the tabs' font.
QStringList desk_font_families();

// Starts reading the system's font configuration on a thread of its own, so that it goes on
// while the application object is made; register_fonts waits for it. Called first thing in
// main. Nothing to do where the font database is not fontconfig's.
void begin_font_warm_up();

// Registers the Vazirmatn faces embedded under ":/fonts" with the font database, read where
// they lie in the program's image; returns how many were registered (none in a build without
// the font).
int register_fonts();

// Installs Qt's own Persian translation (qtbase_fa.qm), so that the standard dialogs, the
// context menus of text fields and the input dialog speak Persian. An installer build ships
// the file beside the executable; otherwise it is Qt's translations folder. Returns the file
// that was loaded, empty when none was found (the desk then sees Qt's English texts there).
QString install_qt_translation(QApplication& app);

// The look of every window: the embedded fonts, Qt's Persian translation, right to left as
// the application's direction, and the application-wide style sheet.
void set_up_look(QApplication& app);

// Builds the main window (a MainWindow) for the logged-in user. The desk application's
// executable holds only the log-in stage and finds this, with the log-in call, in the desk
// module it loads at the first log-in (app/desk_bridge.cpp); everywhere else it is the
// library's own. Held as a plain widget here, so that the shell's own code names nothing of
// the main window's class (not even its type information) and links without it.
std::unique_ptr<QWidget> open_main_window(int user_id);

class AppShell : public QObject {
    Q_OBJECT
public:
    AppShell();
    ~AppShell() override;

    // Creates the log-in window, connects its hand-over and shows it.
    void start();

    LoginWindow* login_window() const { return login_.get(); }
    // Defined with the main window (main_window.cpp), which the log-in stage does not link.
    MainWindow* main_window() const;

public slots:
    // Opens the main window for the user and then closes the log-in window, so the
    // application always has a window.
    void hand_over(int user_id);

private:
    std::unique_ptr<LoginWindow> login_;
    std::unique_ptr<QWidget> main_;
};

}  // namespace shell
