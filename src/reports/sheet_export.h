#pragma once
// A stored reception's sheet as a PDF file, from the backend: what `velmaran-robot sheet`
// runs. Synchronous; touches no widget (a QGuiApplication must exist, for the fonts).

#include <QString>

#include "core/json.h"
#include "reports/reception_sheet.h"

namespace reports {

enum class ExportOutcome {
    Written,       // the file holds the sheet
    NotFound,      // the backend answered that it has no such reception (for this user)
    BackendError,  // the exchange with the backend failed (no connection, time-out, no JSON),
                   // or the reception's statements could not be read
    WriteFailed,   // the file could not be written
};

struct SheetExport {
    ExportOutcome outcome = ExportOutcome::BackendError;
    QString message;  // what went wrong, for the person at the terminal
    int pages = 0;
    qint64 bytes = 0;
};

// Reads the reception and its statements and writes the sheet to `path` whole (or not at all).
SheetExport export_sheet(const Json& reception_id, const QString& path, const SheetOptions& options = {});

}  // namespace reports
