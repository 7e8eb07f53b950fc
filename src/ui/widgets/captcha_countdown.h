#pragma once
// The line a view shows while its robot's log-in waits for the person at the captcha: what to
// do and the seconds left, counting down as the robot reports them; gone once the wait is over.

#include <QLabel>

class CaptchaCountdown : public QLabel {
    Q_OBJECT
public:
    explicit CaptchaCountdown(QWidget* parent = nullptr);

public slots:
    // The seconds left (RobotWorker::captcha_wait); a negative number hides the line.
    void set_seconds_left(int seconds_left);
};
