// The fuzz tool's seeds, each served as the tool serves an input (the parser as connections
// run it, then the backend's routing, session check and endpoint), against the tool's own
// rule: no 5xx, no refusal the layer does not make, every reply a JSON object.

#include <QDir>
#include <QFile>
#include <QtTest>

#include "fuzz_requests.h"

class TestServerFuzzSeeds : public QObject {
    Q_OBJECT

    static server::fuzz::Outcome run(const QString& name) {
        QFile f(QString(VELMARAN_FUZZ_SEEDS) + "/" + name);
        if (!f.open(QIODevice::ReadOnly)) return {};
        QByteArray bytes = f.readAll();
        return server::fuzz::run_one(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                     static_cast<size_t>(bytes.size()));
    }

private slots:
    void every_seed_is_served_soundly_data() {
        QTest::addColumn<QString>("name");
        const QStringList seeds = QDir(VELMARAN_FUZZ_SEEDS).entryList(QDir::Files, QDir::Name);
        QVERIFY(seeds.size() >= 20);
        for (const QString& s : seeds) QTest::newRow(qPrintable(s)) << s;
    }

    void every_seed_is_served_soundly() {
        QFETCH(QString, name);
        server::fuzz::Outcome o = run(name);
        QVERIFY2(!o.bytes.empty(), qPrintable(name));
        const std::string fault = server::fuzz::fault_of(o);
        QVERIFY2(fault.empty(), fault.c_str());
    }

    // The seeds taken from the tests' requests are read as those tests expect.
    void the_seeds_from_the_tests_are_read_as_there_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("refusal");  // -1: a whole request
        QTest::addColumn<int>("status");
        QTest::newRow("wrong password") << "login_form.raw" << -1 << 401;
        QTest::newRow("empty log-in") << "login_empty.raw" << -1 << 400;
        QTest::newRow("hostile trailer") << "trailer_65534.raw" << 400 << 0;
        QTest::newRow("small trailer") << "trailer_small.raw" << -1 << 400;
        QTest::newRow("oversized head") << "head_oversized.raw" << 431 << 0;
        QTest::newRow("forged token") << "get_receptions.raw" << -1 << 401;
        QTest::newRow("wrong method") << "bad_method.raw" << -1 << 405;
    }

    void the_seeds_from_the_tests_are_read_as_there() {
        QFETCH(QString, name);
        QFETCH(int, refusal);
        QFETCH(int, status);
        server::fuzz::Outcome o = run(name);
        QCOMPARE(o.parsed, refusal < 0);
        if (refusal >= 0) QCOMPARE(o.refusal, refusal);
        QCOMPARE(o.status, status);
    }
};

QTEST_GUILESS_MAIN(TestServerFuzzSeeds)
#include "test_server_fuzz_seeds.moc"
