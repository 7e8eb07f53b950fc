// The print dialog, in a file of its own: it alone of the message seam needs Qt PrintSupport,
// which the desk application's log-in stage does not load.
#include <QDialogButtonBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

#include "ui/shell/messages.h"
#include "ui/shell/screen_fit.h"

namespace messages {

std::unique_ptr<QPrintDialog> make_print_dialog(QWidget* parent, QPrinter* printer, const QString& title) {
    auto dialog = std::make_unique<QPrintDialog>(printer, parent);
    dialog->setWindowTitle(title);
    dialog->setLayoutDirection(Qt::RightToLeft);
    screen_fit::fit_dialog(dialog.get());
    // Qt's own dialog takes the PDF button beside its own; the native one of Windows has no
    // room for it and offers "Microsoft Print to PDF" instead.
    if (auto* buttons = dialog->findChild<QDialogButtonBox*>()) {
        QPushButton* pdf = buttons->addButton(QStringLiteral("ذخیره PDF"), QDialogButtonBox::ActionRole);
        pdf->setObjectName(QStringLiteral("btn_save_pdf"));
        QPrintDialog* d = dialog.get();
        QObject::connect(pdf, &QPushButton::clicked, d, [d] { d->done(PRINT_DIALOG_SAVE_PDF); });
    }
    return dialog;
}

PrintChoice print_dialog(QWidget* parent, QPrinter* printer, const QString& title) {
    if (const auto answer = recorded_answer(Kind::Print, title)) {
        if (*answer == QMessageBox::Save) return PrintChoice::SavePdf;
        if (*answer == QMessageBox::Ok || *answer == QMessageBox::Yes) return PrintChoice::Print;
        return PrintChoice::Cancel;
    }
    auto dialog = make_print_dialog(parent, printer, title);
    const int result = dialog->exec();
    if (result == PRINT_DIALOG_SAVE_PDF) return PrintChoice::SavePdf;
    return result == QDialog::Accepted ? PrintChoice::Print : PrintChoice::Cancel;
}

}  // namespace messages
