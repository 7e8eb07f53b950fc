// The process-wide log: its line format in the file and on standard error, appending across
// runs, trace lines, and whole lines from concurrent writers.

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <memory>
#include <stdexcept>
#include <vector>

#include "support/output_capture.h"
#include "core/log.h"

using testing_support::OutputCapture;

namespace {

QString read_file(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

const QRegularExpression kLine(
    QStringLiteral("^(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}),(\\d{3}) - (INFO|WARNING|ERROR) - (.*)$"));

}  // namespace

class TestProcessLog : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    QString path;

private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        path = dir->filePath("robot_log.log");
        logging::configure(path);
    }
    void cleanup() { logging::shutdown(); }

    void line_format_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("message");
        QTest::newRow("info") << 0 << "INFO"
                              << "✅ ورود موفق";
        QTest::newRow("warning") << 1 << "WARNING"
                                 << "⚠️ انتخابگر برای کلیک یافت نشد: #btn";
        QTest::newRow("error") << 2 << "ERROR"
                               << "❌ plain English too";
    }
    void line_format() {
        QFETCH(int, level);
        QFETCH(QString, word);
        QFETCH(QString, message);
        const QDateTime before = QDateTime::currentDateTime();
        OutputCapture err(stderr);
        if (level == 0) logging::info(message);
        if (level == 1) logging::warning(message);
        if (level == 2) logging::error(message);
        const QString console = err.text();
        const QDateTime after = QDateTime::currentDateTime();

        const QString file = read_file(path);
        QVERIFY(file.endsWith('\n'));
        QCOMPARE(file.count('\n'), 1);
        const QString line = file.chopped(1);
        auto m = kLine.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        QCOMPARE(m.captured(3), word);
        QCOMPARE(m.captured(4), message);
        // Local time, to the millisecond, between the moments before and after the call.
        QDateTime stamp =
            QDateTime::fromString(m.captured(1) + "." + m.captured(2), "yyyy-MM-dd HH:mm:ss.zzz");
        QVERIFY(stamp.isValid());
        QVERIFY(stamp >= before.addMSecs(-1) && stamp <= after.addMSecs(1));
        // Byte for byte: the stamp, " - ", the level word, " - ", the message in UTF-8.
        const QByteArray expected =
            (stamp.toString("yyyy-MM-dd HH:mm:ss,zzz") + " - " + word + " - " + message + "\n").toUtf8();
        QFile raw(path);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        QCOMPARE(raw.readAll(), expected);
        // The same line goes to standard error.
        QCOMPARE(console, QString::fromUtf8(expected));
    }

    void trace_follows_on_next_lines() {
        logging::error_with_trace(QStringLiteral("Error fetching statements for customer 5: boom"),
                                  QStringLiteral("Traceback: first\n  second"));
        logging::error_with_trace(QStringLiteral("second record"), std::runtime_error("kaput"));
        const QStringList lines = read_file(path).split('\n');
        QCOMPARE(lines.size(), 6);  // four lines and the final empty piece after the last line end
        QVERIFY(kLine.match(lines[0]).hasMatch());
        QCOMPARE(kLine.match(lines[0]).captured(4),
                 QStringLiteral("Error fetching statements for customer 5: boom"));
        QCOMPARE(lines[1], QStringLiteral("Traceback: first"));
        QCOMPARE(lines[2], QStringLiteral("  second"));
        QCOMPARE(kLine.match(lines[3]).captured(3), QStringLiteral("ERROR"));
        QVERIFY(lines[4].contains("kaput"));
        QVERIFY(!kLine.match(lines[4]).hasMatch());
    }

    void appends_across_runs() {
        logging::info(QStringLiteral("first run"));
        logging::shutdown();
        logging::configure(path);
        // A second configuration changes nothing.
        logging::configure(dir->filePath("other.log"));
        logging::info(QStringLiteral("second run"));
        const QStringList lines = read_file(path).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(kLine.match(lines[0]).captured(4), QStringLiteral("first run"));
        QCOMPARE(kLine.match(lines[1]).captured(4), QStringLiteral("second run"));
        QVERIFY(!QFile::exists(dir->filePath("other.log")));
    }

    void concurrent_writers_produce_whole_lines() {
        constexpr int kThreads = 8;
        constexpr int kLines = 400;
        // Long records (well past any stdio buffer boundary) make torn writes visible.
        const QString filler(300, QChar(0x0633));
        OutputCapture err(stderr);
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back(QThread::create([t, &filler] {
                for (int i = 0; i < kLines; ++i) {
                    const QString msg = QStringLiteral("t%1 n%2 %3 end").arg(t).arg(i).arg(filler);
                    if (i % 3 == 0)
                        logging::info(msg);
                    else if (i % 3 == 1)
                        logging::warning(msg);
                    else
                        logging::error(msg);
                }
            }));
            threads.back()->start();
        }
        for (auto& th : threads) QVERIFY(th->wait(60000));
        const QString console = err.text();

        for (const QString& text : {read_file(path), console}) {
            const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
            QCOMPARE(lines.size(), kThreads * kLines);
            std::vector<std::vector<int>> seen(kThreads, std::vector<int>(kLines, 0));
            QString last_stamp;
            const QRegularExpression body(QStringLiteral("^t(\\d+) n(\\d+) (\\S+) end$"));
            for (const QString& line : lines) {
                auto m = kLine.match(line);
                QVERIFY2(m.hasMatch(), qPrintable(line.left(80)));
                auto b = body.match(m.captured(4));
                QVERIFY2(b.hasMatch(), qPrintable(line.left(80)));
                QCOMPARE(b.captured(3), filler);
                ++seen[b.captured(1).toInt()][b.captured(2).toInt()];
                // Lines stay in time order.
                const QString stamp = m.captured(1) + m.captured(2);
                QVERIFY(stamp >= last_stamp);
                last_stamp = stamp;
            }
            for (const auto& per_thread : seen)
                for (int count : per_thread) QCOMPARE(count, 1);
        }
    }

    void format_line_is_the_written_line() {
        const QString line = logging::format_line(logging::Level::Warning, QStringLiteral("x"));
        auto m = kLine.match(line);
        QVERIFY(m.hasMatch());
        QCOMPARE(m.captured(3), QStringLiteral("WARNING"));
        QCOMPARE(m.captured(4), QStringLiteral("x"));
    }
};

QTEST_GUILESS_MAIN(TestProcessLog)
#include "test_process_log.moc"
