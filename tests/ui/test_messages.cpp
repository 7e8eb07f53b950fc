// The message-box seam as the clerk meets it: every box and input dialog in the desk's dark
// palette with readable text, right to left, with Persian buttons; transport failures led by a
// Persian sentence; Qt's own texts in Persian. Measured on rendered pixels, not read back from
// a style sheet.

#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

#include "support/contrast.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/login_window.h"
#include "ui/shell/messages.h"
#include "ui/reception/reception_form.h"

using testing_support::measure_area;

namespace {

enum class Parent { None, Form, LogIn };

// A parent whose own sheet would otherwise leak into the box: the form's pale labels, the
// log-in window's dark page.
std::unique_ptr<QWidget> make_parent(Parent p) {
    switch (p) {
        case Parent::Form:
            return std::make_unique<ReceptionForm>();
        case Parent::LogIn:
            return std::make_unique<LoginWindow>();
        case Parent::None:
            break;
    }
    return nullptr;
}

bool has_persian_letter(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x0600 && c.unicode() <= 0x06FF && c.isLetter()) return true;
    return false;
}

// Every label, field and button of the dialog reads at 4.5 : 1 or better against what it is
// drawn on.
void verify_readable(QWidget* dialog) {
    const QImage image = dialog->grab().toImage();
    const qreal dpr = image.devicePixelRatio();
    QList<QWidget*> parts;
    for (QLabel* l : dialog->findChildren<QLabel*>())
        if (!l->text().isEmpty() && l->isVisible()) parts << l;
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->isVisible()) parts << b;
    for (QLineEdit* e : dialog->findChildren<QLineEdit*>())
        if (e->isVisible()) parts << e;
    for (QPlainTextEdit* e : dialog->findChildren<QPlainTextEdit*>())
        if (e->isVisible()) parts << e->viewport();
    QVERIFY(!parts.isEmpty());
    for (QWidget* w : parts) {
        const QRect r(w->mapTo(dialog, QPoint(0, 0)) * dpr, w->size() * dpr);
        const auto m = measure_area(image, r.adjusted(3, 3, -3, -3));
        QVERIFY2(m.ratio >= 4.5, qPrintable(QStringLiteral("%1 %2: %3 on %4 is %5 : 1")
                                                .arg(w->metaObject()->className(), w->objectName(),
                                                     m.text.name(), m.background.name())
                                                .arg(m.ratio, 0, 'f', 2)));
    }
}

QStringList button_texts(QWidget* dialog) {
    QStringList out;
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->isVisible()) out << b->text();
    out.sort();
    return out;
}

}  // namespace

Q_DECLARE_METATYPE(Parent)

class TestMessages : public QObject {
    Q_OBJECT
private slots:
    void boxes_data() {
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("default_button");
        QTest::addColumn<Parent>("parent");
        QTest::addColumn<QStringList>("texts");
        const QStringList ok{"تایید"};
        const QStringList yes_no{"بله", "خیر"};
        QStringList yes_no_cancel{"انصراف", "بله", "خیر"};
        yes_no_cancel.sort();
        QStringList sorted_yes_no = yes_no;
        sorted_yes_no.sort();
        const struct {
            const char* name;
            Parent parent;
        } parents[] = {{"alone", Parent::None}, {"on the form", Parent::Form}, {"on the log-in", Parent::LogIn}};
        for (const auto& p : parents) {
            const QString n = QString::fromLatin1(p.name);
            QTest::newRow(qPrintable("information " + n))
                << int(QMessageBox::Information) << int(QMessageBox::Ok) << int(QMessageBox::NoButton)
                << p.parent << ok;
            QTest::newRow(qPrintable("warning " + n)) << int(QMessageBox::Warning) << int(QMessageBox::Ok)
                                                      << int(QMessageBox::NoButton) << p.parent << ok;
            QTest::newRow(qPrintable("critical " + n)) << int(QMessageBox::Critical) << int(QMessageBox::Ok)
                                                       << int(QMessageBox::NoButton) << p.parent << ok;
            QTest::newRow(qPrintable("question " + n))
                << int(QMessageBox::Question) << int(QMessageBox::Yes | QMessageBox::No) << int(QMessageBox::No)
                << p.parent << sorted_yes_no;
            QTest::newRow(qPrintable("question with cancel " + n))
                << int(QMessageBox::Question) << int(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)
                << int(QMessageBox::Cancel) << p.parent << yes_no_cancel;
        }
    }
    void boxes() {
        QFETCH(int, icon);
        QFETCH(int, buttons);
        QFETCH(int, default_button);
        QFETCH(Parent, parent);
        QFETCH(QStringList, texts);
        auto owner = make_parent(parent);
        if (owner) owner->show();
        auto box = messages::make_box(static_cast<QMessageBox::Icon>(icon), owner.get(), QStringLiteral("خطا"),
                                      QStringLiteral("ارتباط با سرور برقرار نشد.\nConnection error: refused"),
                                      QMessageBox::StandardButtons(buttons),
                                      static_cast<QMessageBox::StandardButton>(default_button));
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        QCOMPARE(button_texts(box.get()), texts);
        QCOMPARE(box->layoutDirection(), Qt::RightToLeft);
        // Right to left: the icon stands at the right of the text.
        auto* text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        auto* picture = box->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
        QVERIFY(text && picture);
        QVERIFY(picture->geometry().left() >= text->geometry().right());
        verify_readable(box.get());
    }

    void input_dialogs_data() {
        QTest::addColumn<bool>("multiline");
        QTest::addColumn<Parent>("parent");
        QTest::newRow("one line on the form") << false << Parent::Form;
        QTest::newRow("several lines on the form") << true << Parent::Form;
        QTest::newRow("one line alone") << false << Parent::None;
    }
    void input_dialogs() {
        QFETCH(bool, multiline);
        QFETCH(Parent, parent);
        auto owner = make_parent(parent);
        if (owner) owner->show();
        auto dialog = messages::make_input_dialog(owner.get(), QStringLiteral("ویرایش سریع کیلومتر"),
                                                  QStringLiteral("کیلومتر جدید را وارد کنید:"),
                                                  QStringLiteral("۱۲۵۰۰"), multiline);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QStringList expected{"انصراف", "تایید"};
        expected.sort();
        QCOMPARE(button_texts(dialog.get()), expected);
        QCOMPARE(dialog->layoutDirection(), Qt::RightToLeft);
        QCOMPARE(dialog->textValue(), QStringLiteral("۱۲۵۰۰"));
        verify_readable(dialog.get());
    }

    // The transport's English messages stay as they are for callers and logs; the clerk reads
    // a Persian sentence first and the English detail on the line below.
    void transport_failures_lead_with_persian_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("refused") << "Connection error: Connection refused"
                                 << "ارتباط با سرور برقرار نشد.\nConnection error: Connection refused";
        QTest::newRow("time-out") << "Connection timeout"
                                  << "پاسخ سرور در زمان مقرر نرسید.\nConnection timeout";
        QTest::newRow("not json") << "Invalid JSON response from server"
                                  << "پاسخ سرور قابل خواندن نبود.\nInvalid JSON response from server";
        QTest::newRow("a backend text stays") << "رمز عبور اشتباه است"
                                              << "رمز عبور اشتباه است";
        QTest::newRow("english in the middle stays") << "خطا در برقراری ارتباط با سرور: Connection timeout"
                                                     << "خطا در برقراری ارتباط با سرور: Connection timeout";
    }
    void transport_failures_lead_with_persian() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        messages::Recorder rec;
        messages::critical(nullptr, QStringLiteral("خطا"), message);
        messages::warning(nullptr, QStringLiteral("خطا"), message);
        QCOMPARE(rec.count(), 2);
        QCOMPARE(rec.shown()[0].text, shown);
        QCOMPARE(rec.shown()[1].text, shown);
    }

    // Qt's own Persian translation, found the way start-up finds it: the context menu of a
    // text field speaks Persian.
    void qt_speaks_persian() {
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        const QString file = shell::install_qt_translation(*app);
        QVERIFY2(file.endsWith(QStringLiteral("qtbase_fa.qm")), qPrintable(file));
        QLineEdit field;
        std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
        QStringList persian;
        for (QAction* a : menu->actions())
            if (!a->isSeparator() && has_persian_letter(a->text())) persian << a->text();
        QVERIFY2(persian.size() >= 5, qPrintable(persian.join(" | ")));
    }
};

QTEST_MAIN(TestMessages)
#include "test_messages.moc"
