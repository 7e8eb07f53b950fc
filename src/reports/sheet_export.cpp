#include "reports/sheet_export.h"

#include <QSaveFile>

#include "services/api_client.h"

namespace reports {

SheetExport export_sheet(const Json& reception_id, const QString& path, const SheetOptions& options) {
    SheetExport out;
    api::ApiResult reply;
    const auto record = api::get_reception_by_id(reception_id, &reply);
    if (!record) {
        const QString message = api::extract_message(reply);
        // The transport's own failures (no connection, a time-out, a reply that is no JSON)
        // say nothing about the reception; anything else is the backend's answer.
        out.outcome = api::out_of_reach(reply) ? ExportOutcome::BackendError : ExportOutcome::NotFound;
        out.message = message;
        return out;
    }
    // The customer signs the statements with the sheet: a list that could not be read is an
    // error, never a sheet that leaves them out.
    const api::ListReply statements = api::list_statements(reception_id);
    if (statements.failed) {
        out.outcome = ExportOutcome::BackendError;
        out.message = QStringLiteral("the statements could not be read: ") + statements.message;
        return out;
    }
    SheetGeometry geometry;
    const QByteArray pdf = reception_sheet_pdf(*record, statements.rows, options, &geometry);
    QSaveFile file(path);
    if (pdf.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() ||
        !file.commit()) {
        out.outcome = ExportOutcome::WriteFailed;
        out.message = pdf.isEmpty() ? QStringLiteral("the sheet could not be drawn") : file.errorString();
        return out;
    }
    out.outcome = ExportOutcome::Written;
    out.pages = geometry.pages;
    out.bytes = pdf.size();
    return out;
}

}  // namespace reports
