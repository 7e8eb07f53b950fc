#include "support/history_grid_cells.h"

#include "browser/browser.h"

namespace testing_support {

std::vector<history::GridRow> read_grid_cell_by_cell(browser::Page* page) {
    static const std::array<QString, 9> cells = {
        QStringLiteral("[id*='_lbl_PartNoReceptionCode']"), QStringLiteral("[id*='_lbl_PartNoReceptionCodeKiloo']"),
        QStringLiteral("[id*='_lbl_RecDate']"),             QStringLiteral("[id*='_lbl_LogisticCode']"),
        QStringLiteral("[id*='_lblSuplierName']"),          QStringLiteral("[id*='_lblPartFarsiName']"),
        QStringLiteral("[id*='_lblPricePart']"),            QStringLiteral("[id*='_lblTedadPArt']"),
        QStringLiteral("[id*='_lblPartGaranty']"),
    };
    const QString rows = QString::fromLatin1(history::GRID_SELECTOR) + QStringLiteral(" tr");
    const int n = page->count(rows);
    std::vector<history::GridRow> out;
    for (int i = 1; i < n; ++i) {
        const QString row = rows + QStringLiteral(" >> nth=%1 >> ").arg(i);
        history::GridRow texts;
        for (size_t c = 0; c < cells.size(); ++c) {
            try {
                if (page->count(row + cells[c]) > 0) texts[c] = page->inner_text(row + cells[c]).trimmed();
            } catch (const std::exception&) {
                texts[c].clear();
            }
        }
        out.push_back(texts);
    }
    return out;
}

}  // namespace testing_support
