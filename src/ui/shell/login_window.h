#pragma once
// The log-in window: admits a member of the reception staff against the backend.

#include <QWidget>

class QLineEdit;
class QPushButton;

class LoginWindow : public QWidget {
    Q_OBJECT
public:
    explicit LoginWindow(QWidget* parent = nullptr);

    QLineEdit* username_field() const { return txt_username; }
    QLineEdit* password_field() const { return txt_password; }
    QPushButton* login_button() const { return btn_login; }
    // The button's text while a log-in waits for the backend (it is disabled meanwhile).
    static QString busy_text();

public slots:
    // The window's one action: the button and Return in either field start it.
    void handle_login();

signals:
    // Emitted once, on a successful log-in, with the user's id.
    void login_success(int user_id);

private:
    QLineEdit* txt_username = nullptr;
    QLineEdit* txt_password = nullptr;
    QPushButton* btn_login = nullptr;
};
