#include "ui/widgets/captcha_countdown.h"

#include "services/portal/portal_login.h"

CaptchaCountdown::CaptchaCountdown(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("captcha_countdown"));
    // Amber like the desk's other calls for the clerk's attention, on the dark card colour.
    setStyleSheet(QStringLiteral(
        "QLabel#captcha_countdown { background-color: #422006; color: #fde68a; border: 1px solid #f59e0b; "
        "border-radius: 8px; padding: 6px 12px; font-size: 13px; font-weight: 700; }"));
    setLayoutDirection(Qt::RightToLeft);
    // The same height in every view, whatever label rules the view's own style has.
    setMinimumHeight(36);
    hide();
}

void CaptchaCountdown::set_seconds_left(int seconds_left) {
    if (seconds_left < 0) {
        hide();
        clear();
        return;
    }
    setText(portal::captcha_countdown_text(seconds_left));
    show();
}
