#pragma once
// The application's two stages: the log-in window alone, then the main window alone.

#include <QObject>
#include <QString>
#include <memory>

class QApplication;
class LoginWindow;
class MainWindow;

namespace shell {

// The rule set on the application object, so it reaches every window and dialog, also
// those opened without a parent.
QString application_style_sheet();

// Registers the Vazirmatn faces embedded under ":/fonts" with the font database; returns
// how many were registered (none in a build without the font).
int register_fonts();

// Readies the application object the way start-up does: the process log, the embedded
// fonts and the application-wide style sheet.
void set_up_application(QApplication& app);

class AppShell : public QObject {
    Q_OBJECT
public:
    AppShell();
    ~AppShell() override;

    // Creates the log-in window, connects its hand-over and shows it.
    void start();

    LoginWindow* login_window() const { return login_.get(); }
    MainWindow* main_window() const { return main_.get(); }

public slots:
    // Opens the main window for the user and then closes the log-in window, so the
    // application always has a window.
    void hand_over(int user_id);

private:
    std::unique_ptr<LoginWindow> login_;
    std::unique_ptr<MainWindow> main_;
};

}  // namespace shell
