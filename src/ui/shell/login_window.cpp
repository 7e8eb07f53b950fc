#include "ui/shell/login_window.h"

#include <QFont>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QResource>
#include <QStyle>
#include <QVBoxLayout>
#include <QtEndian>
#include <cstring>
#include <optional>

#include "services/api_client.h"
#include "ui/shell/messages.h"

namespace {

const char* const kStyle = R"css(
QWidget {
    background-color: #0f172a;
    font-family: "Vazirmatn", "Segoe UI", "Tahoma";
}
QFrame#login_card {
    background-color: #1e293b;
    border: 1px solid #334155;
    border-radius: 16px;
}
/* The labels on the card take the card's colour: the window's rule above reaches every
   widget and would otherwise lay a bar of the page's colour behind each of them. */
QFrame#login_card QLabel {
    background-color: transparent;
}
QLabel#title_label {
    color: #f8fafc;
    font-size: 18px;
    font-weight: bold;
}
QLabel#subtitle_label {
    color: #94a3b8;
    font-size: 12px;
}
QLabel#field_label {
    color: #cbd5e1;
    font-size: 12px;
    font-weight: 600;
}
QLineEdit {
    background-color: #0f172a;
    color: #f8fafc;
    border: 1.5px solid #334155;
    border-radius: 8px;
    padding: 10px 14px;
    font-size: 13px;
}
QLineEdit:focus {
    background-color: #0b1120;
    border: 1.5px solid #0ea5e9;
}
QLineEdit:hover {
    border: 1.5px solid #475569;
}
QPushButton#login_btn {
    background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 #0284c7, stop: 1 #0ea5e9);
    color: #ffffff;
    border: none;
    border-radius: 8px;
    padding: 11px 20px;
    font-size: 14px;
    font-weight: bold;
}
QPushButton#login_btn:hover {
    background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 #0ea5e9, stop: 1 #38bdf8);
}
QPushButton#login_btn:pressed {
    background: #0369a1;
}
QPushButton#login_btn:disabled {
    background: #334155;
    color: #cbd5e1;
}
)css";

}  // namespace

// The pictures of the lock (ui/shell/lock_icon): their resource is part of the library.
static void init_lock_icon_resource() { Q_INIT_RESOURCE(lock_icon); }

namespace {

// The lock over the title. Its text is the emoji "🔐" (what a screen reader reads out), but it
// is drawn from the emoji's own picture, made once from the colour-emoji font at this size
// (tools/lock_icon): drawn as text, the one emoji would send the window looking for a fallback
// font, load the colour-emoji font file and decode the glyph's bitmap several times over, all
// before the window's first paint. The label takes the size the emoji's text took.
class LockIcon : public QLabel {
public:
    explicit LockIcon(QWidget* parent) : QLabel(QStringLiteral("🔐"), parent) {
        init_lock_icon_resource();
        picture_ = load(QStringLiteral(":/lock_icon/lock_icon_1x.argb"), 1);
        sharp_picture_ = load(QStringLiteral(":/lock_icon/lock_icon_2x.argb"), 2);
    }

    // Without its picture (a build that lost the files) it is the plain emoji label.
    QSize sizeHint() const override {
        if (picture_.isNull()) return QLabel::sizeHint();
        return picture_.deviceIndependentSize().toSize().grownBy(contentsMargins());
    }
    QSize minimumSizeHint() const override {
        return picture_.isNull() ? QLabel::minimumSizeHint() : sizeHint();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        if (picture_.isNull()) return QLabel::paintEvent(event);
        QFrame::paintEvent(event);  // the frame the style gives it (none)
        const QImage& image = devicePixelRatioF() > 1 && !sharp_picture_.isNull() ? sharp_picture_ : picture_;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSize size = picture_.deviceIndependentSize().toSize();
        painter.drawImage(QStyle::alignedRect(layoutDirection(), alignment(), size, contentsRect()), image);
    }

private:
    // A picture file: its width and height (two little-endian 32-bit numbers), then its
    // premultiplied ARGB pixels, read where they lie in the program's image (no copy, no image
    // decoder to find and load).
    static QImage load(const QString& path, int ratio) {
        const QResource file(path);
        if (!file.isValid() || file.compressionAlgorithm() != QResource::NoCompression || file.size() < 8)
            return {};
        const uchar* data = file.data();
        quint32 width = 0, height = 0;
        std::memcpy(&width, data, 4);
        std::memcpy(&height, data + 4, 4);
        width = qFromLittleEndian(width);
        height = qFromLittleEndian(height);
        if (width == 0 || height == 0 || width > 1024 || height > 1024 ||
            file.size() != 8 + qint64(width) * height * 4)
            return {};
        QImage image(data + 8, int(width), int(height), int(width) * 4, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        return image;
    }

    QImage picture_;
    QImage sharp_picture_;
};

}  // namespace

LoginWindow::LoginWindow(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("ورود به سیستم مدیریت خودرو Velmaran"));
    setFixedSize(400, 440);
    setLayoutDirection(Qt::RightToLeft);
    // The face the style sheet gives every part, also before the sheet reaches them: a text
    // field lays out its text as it is made, which would otherwise load the system's default
    // face (file and all) for nothing.
    setFont(QFont(QStringLiteral("Vazirmatn")));
    setStyleSheet(QString::fromUtf8(kStyle));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("login_card"));
    outer->addWidget(card);

    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 28, 24, 28);
    layout->setSpacing(14);

    auto* icon = new LockIcon(card);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("font-size: 38px; background: transparent; border: none;"));
    layout->addWidget(icon);

    auto* title = new QLabel(QStringLiteral("ورود به سامانه Velmaran"), card);
    title->setObjectName(QStringLiteral("title_label"));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    auto* subtitle = new QLabel(QStringLiteral("لطفاً نام کاربری و رمز عبور خود را وارد کنید"), card);
    subtitle->setObjectName(QStringLiteral("subtitle_label"));
    subtitle->setAlignment(Qt::AlignCenter);
    layout->addWidget(subtitle);

    layout->addSpacing(10);

    auto* user_label = new QLabel(QStringLiteral("نام کاربری:"), card);
    user_label->setObjectName(QStringLiteral("field_label"));
    layout->addWidget(user_label);
    txt_username = new QLineEdit(card);
    txt_username->setPlaceholderText(QStringLiteral("نام کاربری خود را وارد کنید"));
    layout->addWidget(txt_username);

    auto* pass_label = new QLabel(QStringLiteral("رمز عبور:"), card);
    pass_label->setObjectName(QStringLiteral("field_label"));
    layout->addWidget(pass_label);
    txt_password = new QLineEdit(card);
    txt_password->setPlaceholderText(QStringLiteral("رمز عبور خود را وارد کنید"));
    txt_password->setEchoMode(QLineEdit::Password);
    layout->addWidget(txt_password);

    layout->addSpacing(8);

    btn_login = new QPushButton(QStringLiteral("ورود به سیستم"), card);
    btn_login->setObjectName(QStringLiteral("login_btn"));
    btn_login->setCursor(Qt::PointingHandCursor);
    layout->addWidget(btn_login);

    connect(btn_login, &QPushButton::clicked, this, &LoginWindow::handle_login);
    connect(txt_username, &QLineEdit::returnPressed, this, &LoginWindow::handle_login);
    connect(txt_password, &QLineEdit::returnPressed, this, &LoginWindow::handle_login);
}

QString LoginWindow::busy_text() { return QStringLiteral("⏳ در حال ورود..."); }

void LoginWindow::handle_login() {
    const QString username = txt_username->text().trimmed();
    const QString password = txt_password->text().trimmed();
    if (username.isEmpty() || password.isEmpty()) {
        messages::warning(this, QStringLiteral("خطا"), QStringLiteral("اطلاعات کامل نیست"));
        return;
    }

    // The call waits for the backend (up to its time-out) while the window repaints: the button
    // says it is at work and takes no second press until the reply is in.
    struct Busy {
        QPushButton* button;
        QString idle_text = button->text();
        explicit Busy(QPushButton* b) : button(b) {
            button->setEnabled(false);
            button->setText(busy_text());
        }
        ~Busy() {
            button->setText(idle_text);
            button->setEnabled(true);
        }
    };
    std::optional<Busy> busy(std::in_place, btn_login);
    const api::ApiResult reply = api::login(username, password);
    busy.reset();

    const api::LoginCheck check = api::check_login(reply);
    if (!check.user_id) {
        messages::critical(this, QStringLiteral("خطا"), check.refusal);
        return;
    }
    emit login_success(*check.user_id);
}

// The window's meta-object is compiled here rather than in the library's one file of them all,
// which holds every class's: the desk application's log-in stage links this without the rest.
#include "moc_login_window.cpp"
