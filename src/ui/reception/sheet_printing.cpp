#include "ui/reception/sheet_printing.h"

#include <QDate>
#include <QImage>
#include <QPrinter>
#include <QRegularExpression>
#include <QSaveFile>

#include "services/api_client.h"
#include "services/reception_record.h"
#include "ui/shell/messages.h"
#include "ui/widgets/car_defect_canvas.h"

namespace sheet_printing {

namespace {
const QString kTitle = QStringLiteral("چاپ برگه پذیرش");
const QString kErrorTitle = QStringLiteral("خطا");

void save_pdf(QWidget* parent, const Json& record, const std::vector<Json>& statements) {
    QString path = messages::get_save_file_name(parent, QStringLiteral("ذخیره برگه پذیرش (PDF)"),
                                                suggested_file_name(record), QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty()) return;
    if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) path += QStringLiteral(".pdf");
    const QByteArray pdf = reports::reception_sheet_pdf(record, statements, desk_options());
    // Written whole or not at all: a file left half written would look like a sheet.
    QSaveFile file(path);
    if (pdf.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() ||
        !file.commit()) {
        messages::critical(parent, kErrorTitle,
                           QStringLiteral("ذخیره فایل PDF ممکن نشد:\n%1\n%2").arg(path, file.errorString()));
        return;
    }
    messages::information(parent, QStringLiteral("ذخیره شد"),
                          QStringLiteral("برگه پذیرش در این فایل ذخیره شد:\n%1").arg(path));
}

}  // namespace

reports::SheetOptions desk_options() {
    reports::SheetOptions o;
    const QString picture = CarDefectCanvas::find_background_image();
    if (!picture.isEmpty()) o.diagram = QImage(picture);
    return o;
}

QString suggested_file_name(const Json& record) {
    QString key = reception::text_of(record, "id").trimmed();
    if (key.isEmpty()) key = reception::text_of(record, "heram_number").trimmed();
    if (key.isEmpty()) key = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    // Only what is safe in a file name on every desk.
    key.replace(QRegularExpression(QStringLiteral("[^0-9A-Za-z_-]")), QStringLiteral("_"));
    return QStringLiteral("reception_sheet_%1.pdf").arg(key);
}

void print_sheet(QWidget* parent, const Json& record, const std::vector<Json>& statements) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setFullPage(true);  // the sheet keeps its own margins
    printer.setDocName(suggested_file_name(record));
    switch (messages::print_dialog(parent, &printer, kTitle)) {
        case messages::PrintChoice::Cancel:
            return;
        case messages::PrintChoice::SavePdf:
            save_pdf(parent, record, statements);
            return;
        case messages::PrintChoice::Print:
            break;
    }
    if (!reports::paint_reception_sheet(&printer, record, statements, desk_options()))
        messages::critical(parent, kErrorTitle,
                           QStringLiteral("چاپ برگه پذیرش انجام نشد: چاپگر در دسترس نیست."));
}

void print_stored_reception(QWidget* parent, const Json& reception_id) {
    const auto record = api::get_reception_by_id(reception_id);
    if (!record) {
        messages::warning(parent, kErrorTitle, QStringLiteral("اطلاعات پذیرش از سرور دریافت نشد."));
        return;
    }
    if (const auto statements = statements_for_sheet(parent, reception_id)) print_sheet(parent, *record, *statements);
}

std::optional<api::RecordList> statements_for_sheet(QWidget* parent, const Json& reception_id) {
    const api::ListReply reply = api::list_statements(reception_id);
    if (!reply.failed) return reply.rows;
    // The customer signs the statements with the sheet: one without them is not printed.
    messages::warning(parent, kErrorTitle,
                      QStringLiteral("اظهارات مشتری از سرور خوانده نشد؛ برگه بدون آن‌ها چاپ نمی‌شود. ارتباط "
                                     "با سرور را بررسی کنید و دوباره تلاش کنید."));
    return std::nullopt;
}

}  // namespace sheet_printing
