// The history page's parts grid read in one evaluation, held against the reading cell by
// cell through the driver, in real Chromium on the portal replica.

#include <QtTest>

#include "browser/browser.h"
#include "core/settings.h"
#include "services/portal/history_analyzer.h"
#include "support/history_fixture.h"
#include "support/history_grid_cells.h"
#include "support/portal_replica.h"

using testing_support::PortalReplica;

namespace {

QString describe(const std::vector<history::GridRow>& rows) {
    QStringList out;
    for (const auto& r : rows) out << QStringList(r.begin(), r.end()).join(" | ");
    return out.join("\n");
}

}  // namespace

class TestHistoryGrid : public QObject {
    Q_OBJECT
    PortalReplica replica;
    std::unique_ptr<browser::Browser> browser_;
    browser::Page* page_ = nullptr;

    // The parts tab of the history page for the fixture's chassis, as the analyzer opens it.
    void open_parts() {
        page_->goto_url(replica.url(PortalReplica::kHistoryPath), browser::LoadState::DOMContentLoaded);
        page_->fill("#ctl00_ContentPlaceHolder1_txtChassis", testing_support::kHistoryVin);
        page_->click("#ctl00_ContentPlaceHolder1_Button1");
        page_->wait_for_selector("#ctl00_ContentPlaceHolder1_lblGaranty");
        page_->click("#ctl00_ContentPlaceHolder1_btnPart");
        page_->wait_for_selector(history::GRID_SELECTOR);
    }

private slots:
    void initTestCase() {
        replica.set_login_required(false);
        browser::LaunchOptions o;
        o.executable = settings::chrome_path();
        browser_ = browser::Browser::launch(o);
        page_ = browser_->new_context()->new_page();
        page_->set_default_timeout(15000);
    }
    void cleanupTestCase() { browser_.reset(); }

    void one_evaluation_reads_what_the_cells_give() {
        replica.set_history_mileage_first(false);
        replica.set_history(testing_support::kHistoryModel, testing_support::kHistoryWarranty,
                            testing_support::history_grid());
        open_parts();
        const auto fast = history::read_parts_grid(page_);
        const auto slow = testing_support::read_grid_cell_by_cell(page_);
        QVERIFY2(fast == slow, qPrintable(describe(fast) + "\n---\n" + describe(slow)));
        QCOMPARE(fast.size(), testing_support::history_grid().size());
        QCOMPARE(fast[1][0], QString::fromUtf8("۱۴۰۱۰۰۱"));
        QCOMPARE(fast[1][1], QString::fromUtf8("۲۵٬۰۰۰"));
        QCOMPARE(fast[5][5], QString::fromUtf8("فیلتر\u200cهوای\u200cاتاق"));
        QCOMPARE(history::extract_part_records(fast), history::extract_part_records(slow));
        QCOMPARE(history::extract_part_records(fast).size(), size_t(6));
    }

    // Where a page puts the mileage label first, reading the code by the part of its id that
    // both labels share reads the mileage as the code; the one evaluation reads the code.
    void code_label_after_the_mileage_label() {
        replica.set_history_mileage_first(true);
        replica.set_history(testing_support::kHistoryModel, testing_support::kHistoryWarranty,
                            testing_support::history_grid());
        open_parts();
        const auto fast = history::read_parts_grid(page_);
        QCOMPARE(fast[6][0], QString("1402-77"));
        QCOMPARE(fast[6][1], QString("48,500"));
        QCOMPARE(testing_support::read_grid_cell_by_cell(page_)[6][0], QString("48,500"));
        replica.set_history_mileage_first(false);
    }

    void header_only_and_texts_with_markup() {
        replica.set_history("", "x", {});
        open_parts();
        QVERIFY(history::read_parts_grid(page_).empty());
        QVERIFY(testing_support::read_grid_cell_by_cell(page_).empty());

        // Texts are read as shown (entities decoded, surrounding blanks trimmed, line breaks
        // of the text kept inside it).
        replica.set_history("", "x", {{" R<1> ", " 1 000 ", "", "", "", "  فیلتر & بنزین  ", "", "", ""}});
        open_parts();
        const auto rows = history::read_parts_grid(page_);
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0][0], QString("R<1>"));
        QCOMPARE(rows[0][1], QString("1 000"));
        QCOMPARE(rows[0][5], QString::fromUtf8("فیلتر & بنزین"));
        QVERIFY(rows == testing_support::read_grid_cell_by_cell(page_));
    }
};

QTEST_GUILESS_MAIN(TestHistoryGrid)
#include "test_history_grid.moc"
