#pragma once
// The end of a batch registration on the portal: every car of the batch with its outcome (the
// tracking code, or the portal's message), and a button to open the screenshot of each car that
// left one, so the clerk sees at once which cars still need a person.

#include <QDialog>
#include <QList>
#include <QString>
#include <functional>

#include "services/portal/reception_batch.h"

class QLabel;
class QPushButton;
class QTableWidget;

class BatchResultDialog : public QDialog {
    Q_OBJECT
public:
    explicit BatchResultDialog(const QList<portal::BatchItemResult>& results, QWidget* parent = nullptr);

    enum Column { COL_ID = 0, COL_VIN, COL_CUSTOMER, COL_STATUS, COL_DETAIL, COL_SCREENSHOT, COLUMN_COUNT };

    QLabel* lbl_summary = nullptr;
    QTableWidget* table = nullptr;
    QPushButton* btn_close = nullptr;

    // Opens a screenshot file; the desktop's picture viewer unless a caller sets another.
    std::function<bool(const QString& path)> open_file;

    // "موفق: ۴ — ناموفق: ۱ — انجام نشده: ۰"
    static QString summary_text(const QList<portal::BatchItemResult>& results);
    // The tracking code of a success, else the portal's message (or the status word's meaning
    // when the run left none).
    static QString detail_text(const portal::BatchItemResult& result);

public slots:
    // The screenshot of a row, when it has one; a warning when the file cannot be opened.
    void open_screenshot(int row);

private:
    QList<portal::BatchItemResult> results_;
};
