// The value normalisers of the portal robot, as tables.

#include <QtTest>

#include "core/json.h"
#include "log_tail.h"
#include "services/portal/outcome.h"
#include "services/portal/page_helpers.h"

class TestPortalNormalizers : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    std::unique_ptr<LogTail> log_;

private slots:
    void initTestCase() {
        logging::configure(dir_.filePath("robot_log.log"));
        log_ = std::make_unique<LogTail>(dir_.filePath("robot_log.log"));
    }
    void cleanupTestCase() { logging::shutdown(); }

    void mobile_data() {
        QTest::addColumn<QString>("raw");  // JSON
        QTest::addColumn<QString>("expected");
        QTest::newRow("null") << "null"
                              << "";
        QTest::newRow("empty") << "\"\""
                               << "";
        QTest::newRow("eleven digits") << "\"09121234567\""
                                       << "121234567";
        QTest::newRow("hyphen groups") << "\"0912-123-4567\""
                                       << "121234567";
        QTest::newRow("country code, plus, blanks") << "\" +98 912 123 4567 \""
                                                    << "121234567";
        QTest::newRow("eight digits whole") << "\"12345678\""
                                            << "12345678";
        QTest::newRow("nine digits") << "\"912345678\""
                                     << "912345678";
        QTest::newRow("persian digits") << "\"۰۹۱۲۱۲۳۴۵۶۷\""
                                        << "۱۲۱۲۳۴۵۶۷";
        QTest::newRow("arabic-indic digits") << "\"٠٩١٢١٢٣٤٥٦٧\""
                                             << "١٢١٢٣٤٥٦٧";
        QTest::newRow("number") << "9121234567"
                                << "121234567";
        QTest::newRow("letters only") << "\"abc\""
                                      << "";
    }
    void mobile() {
        QFETCH(QString, raw);
        QFETCH(QString, expected);
        QCOMPARE(portal::normalize_mobile(Json::parse(raw.toStdString())), expected);
    }

    void brand_data() {
        QTest::addColumn<QString>("raw");  // JSON
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("warned");  // the word in the warning; empty: no warning
        QTest::newRow("null") << "null"
                              << "mvm"
                              << "";
        QTest::newRow("empty") << "\"\""
                               << "mvm"
                               << "";
        QTest::newRow("capitals and blanks") << "\"  MVM \""
                                             << "mvm"
                                             << "";
        QTest::newRow("persian mvm spaced") << "\"ام وی ام\""
                                            << "mvm"
                                            << "";
        QTest::newRow("persian mvm joined") << "\"امویام\""
                                            << "mvm"
                                            << "";
        QTest::newRow("fonix") << "\"fonix\""
                               << "fonix"
                               << "";
        QTest::newRow("Phoenix") << "\"Phoenix\""
                                 << "fonix"
                                 << "";
        QTest::newRow("fownix") << "\"fownix\""
                                << "fonix"
                                << "";
        QTest::newRow("persian fonix") << "\"فونیکس\""
                                       << "fonix"
                                       << "";
        QTest::newRow("persian fonix with ZWNJ") << "\"فونیکس\u200c\""
                                                 << "fonix"
                                                 << "";
        QTest::newRow("unknown word") << "\"Chery\""
                                      << "mvm"
                                      << "chery";
        QTest::newRow("blank only") << "\"   \""
                                    << "mvm"
                                    << " ";
    }
    void brand() {
        QFETCH(QString, raw);
        QFETCH(QString, expected);
        QFETCH(QString, warned);
        log_->mark();
        QCOMPARE(portal::normalize_brand_code(Json::parse(raw.toStdString())), expected);
        const QStringList lines = log_->raw();
        if (warned.isEmpty()) {
            QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
        } else {
            QCOMPARE(lines.size(), 1);
            QVERIFY(lines[0].contains(" - WARNING - "));
            const QString code = warned.trimmed();
            QCOMPARE(
                lines[0].mid(lines[0].indexOf(" - WARNING - ") + 13),
                QStringLiteral("⚠️ brand_code نامعتبر دریافت شد: %1 - پیش‌فرض mvm "
                               "استفاده "
                               "می‌شود")
                    .arg(code));
        }
    }

    void screenshot_path() {
        QTemporaryDir work;
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(work.path());
        const QString a = portal::make_screenshot_path(Json(12), "success_alert");
        const QString b = portal::make_screenshot_path(Json("12"));
        QDir::setCurrent(cwd);
        QVERIFY(QFileInfo(work.filePath("screenshots")).isDir());
        static const QRegularExpression with("^screenshots/reception_12_\\d{8}_\\d{6}_success_alert\\.png$");
        static const QRegularExpression without("^screenshots/reception_12_\\d{8}_\\d{6}\\.png$");
        QVERIFY2(with.match(a).hasMatch(), qPrintable(a));
        QVERIFY2(without.match(b).hasMatch(), qPrintable(b));
        const QString stamp = QDateTime::currentDateTime().toString("yyyyMMdd");
        QVERIFY(a.contains(stamp) || b.contains(stamp));
    }

    // An id from the backend names a file of the screenshot folder, never another place.
    void screenshot_path_keeps_to_its_folder_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("shown");
        QTest::newRow("folder steps") << "../../x"
                                      << ".._.._x";
        QTest::newRow("windows separators and drive") << "C:\\temp\\x"
                                                      << "C__temp_x";
        QTest::newRow("reserved characters") << "a*b?c\"d<e>f|g\nh"
                                             << "a_b_c_d_e_f_g_h";
        QTest::newRow("persian text kept") << "پذیرش-۱۲"
                                           << "پذیرش-۱۲";
    }
    void screenshot_path_keeps_to_its_folder() {
        QFETCH(QString, id);
        QFETCH(QString, shown);
        QTemporaryDir work;
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(work.path());
        const QString path = portal::make_screenshot_path(Json(id.toStdString()), "x");
        QDir::setCurrent(cwd);
        QVERIFY2(path.startsWith("screenshots/reception_" + shown + "_"), qPrintable(path));
        QCOMPARE(path.count('/'), 1);
        QVERIFY(!path.contains('\\'));
    }

    void reception_url_follows_the_portal_setting() {
        const QByteArray saved = qgetenv("VELMARAN_PORTAL_URL");
        qputenv("VELMARAN_PORTAL_URL", "http://127.0.0.1:9");
        QCOMPARE(portal::RECEPTION_URL(),
                 QStringLiteral("http://127.0.0.1:9/admin/WorkShop/TabletReception/IndexReception.aspx"));
        if (saved.isEmpty())
            qunsetenv("VELMARAN_PORTAL_URL");
        else
            qputenv("VELMARAN_PORTAL_URL", saved);
    }

    void page_alive_without_a_page() {
        QVERIFY(!portal::is_page_alive(nullptr));
        QVERIFY_THROWS_EXCEPTION(portal::PageClosedError, portal::require_page_alive(nullptr));
        try {
            portal::require_page_alive(nullptr);
        } catch (const portal::PageClosedError& e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("صفحه یا مرورگر قبل از تکمیل عملیات بسته شد."));
        }
        log_->mark();
        QVERIFY(!portal::safe_screenshot(nullptr, Json(1)).has_value());
        QCOMPARE(portal::extract_tracking_code(nullptr), QString());
        QVERIFY(log_->raw().isEmpty());
    }

    // The result box's text by each flow's success test. The portal's "already admitted /
    // already registered" holds a success phrase of the free-customer flow and is neither a
    // success nor a refusal, however it is written.
    void result_texts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("reception");      // the reading under the reception flow's rule
        QTest::addColumn<int>("free_customer");  // under the free-customer flow's
        const int yes = int(portal::ResultReading::Success), no = int(portal::ResultReading::Refusal),
                  already = int(portal::ResultReading::AlreadyRegistered),
                  unclear = int(portal::ResultReading::Unclear);
        QTest::newRow("the reception's phrase") << "پذیرش با موفقیت ثبت گردید" << yes << yes;
        // Success in other words than the reception flow's phrase: no success for that flow,
        // and no refusal either.
        QTest::newRow("another success word") << "اطلاعات خودرو ثبت شد" << unclear << yes;
        QTest::newRow("admitted") << "پذیرش شد" << unclear << yes;
        QTest::newRow("the phrase in other words") << "پذیرش با موفقیت ثبت شد" << unclear << yes;
        QTest::newRow("a tracking number") << "شماره پذیرش ۴۴۱۲" << unclear << yes;
        QTest::newRow("in Arabic letters") << "پذيرش با موفقيت ثبت گرديد" << unclear << unclear;
        QTest::newRow("a refusal") << "شاسی در سامانه فعال نیست" << no << no;
        QTest::newRow("not registered") << "اطلاعات ثبت نشد" << no << no;
        QTest::newRow("lack of success") << "عدم موفقیت در ثبت اطلاعات" << no << no;
        QTest::newRow("lack of success, with a half-space")
            << "عدم‌موفقیت در ثبت" << no << no;
        QTest::newRow("a negative verb, no success word") << "پذیرش انجام نشد" << no << no;
        // A success word beside a negative verb, however the verb is written: neither yes nor no.
        QTest::newRow("not done") << "عملیات با موفقیت انجام نشد" << unclear << unclear;
        QTest::newRow("not registered, the phrase negated")
            << "پذیرش با موفقیت ثبت نگردید" << unclear << unclear;
        QTest::newRow("was not") << "ثبت موفقیت‌آمیز نبود" << unclear << unclear;
        QTest::newRow("cannot, with a half-space")
            << "پذیرش شد اما ذخیره نمی‌شود" << unclear << unclear;
        QTest::newRow("cannot, written together") << "ثبت شد ولی ارسال نمیشود" << unclear << unclear;
        QTest::newRow("cannot, with a blank") << "ثبت شد ولی ارسال نمی شود" << unclear << unclear;
        QTest::newRow("a verb on its word by a half-space")
            << "اطلاعات با موفقیت ثبت‌نشد" << unclear << unclear;
        QTest::newRow("a negative verb in Arabic letters")
            << "عمليات با موفقيت انجام نمي‌شود" << unclear << unclear;
        QTest::newRow("not registered, with the reception's phrase")
            << "پذیرش با موفقیت ثبت گردید؛ پیامک ارسال نشد" << yes << unclear;
        // A success word beside a word of error, or beside "is not".
        QTest::newRow("an invalid tracking number") << "شماره پذیرش نامعتبر است" << unclear << unclear;
        QTest::newRow("an error beside a success word")
            << "خطا در ثبت: شماره پذیرش تکراری" << unclear << unclear;
        QTest::newRow("is not, beside a success word") << "پذیرش شد ولی قابل پیگیری نیست" << unclear << unclear;
        // "نشانی" begins with the letters of "نشد" but is no verb.
        QTest::newRow("a word that only begins like one")
            << "ثبت شد؛ نشانی مشتری به‌روز شد" << unclear << yes;
        QTest::newRow("already admitted") << "شماره شاسی قبلاً پذیرش شده است" << already << already;
        QTest::newRow("without the tanween") << "این شاسی قبلا ثبت شده است" << already << already;
        QTest::newRow("with a zero-width non-joiner")
            << "شماره شاسی قبلاً پذیرش‌شده است" << already << already;
        QTest::newRow("already, in Arabic letters") << "شماره شاسي قبلا پذيرش شده است" << already << already;
        QTest::newRow("admitted before, with its success box")
            << "پذیرش با موفقیت ثبت گردید — این خودرو قبلاً پذیرش شده بود" << already << already;
    }
    void result_texts() {
        QFETCH(QString, text);
        QFETCH(int, reception);
        QFETCH(int, free_customer);
        QCOMPARE(int(portal::read_result_text(text, portal::SuccessRule::ReceptionPhrase)), reception);
        QCOMPARE(int(portal::read_result_text(text, portal::SuccessRule::FreeCustomerPhrases)),
                 free_customer);
    }

    // Whether a result box's text can be read at all: a word in it, not only digits or signs.
    void readable_results_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readable");
        QTest::newRow("nothing") << "" << false;
        QTest::newRow("blanks") << "  \n " << false;
        QTest::newRow("Persian digits only") << "۱۲۳۴۵۶۷" << false;
        QTest::newRow("digits and signs") << "-- 12/4 --" << false;
        QTest::newRow("a Persian word") << "خطا" << true;
        QTest::newRow("a Latin word") << "OK" << true;
    }
    void readable_results() {
        QFETCH(QString, text);
        QFETCH(bool, readable);
        QCOMPARE(portal::is_readable_result(text), readable);
    }

    // A box's report of an uncertain ending never says that the portal refused: a FAILED word
    // gets the sentence of an answer that said neither yes nor no, with the portal's words or
    // the robot's error under it; the words that say no refusal keep their own sentence.
    void uncertain_reports_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("portal_text");
        QTest::addColumn<bool>("uncertain");
        QTest::addColumn<QString>("report");
        const QString open = QStringLiteral(
            "پس از ثبت نهایی، پاسخ سایت روشن نبود یا خوانده نشد؛ معلوم نیست پذیرش ثبت شده است یا نه.");
        const QString already = QStringLiteral("شماره شاسی قبلاً پذیرش شده است");
        QTest::newRow("already admitted")
            << "FAILED" << already << true << open + "\n(FAILED)\n\nپیام سایت:\n" + already;
        QTest::newRow("the free-customer word with the portal's words")
            << "FAILED: " + already + " خطا" << already + " خطا" << true
            << open + "\n(FAILED)\n\nپیام سایت:\n" + already + " خطا";
        QTest::newRow("an error after the final submit")
            << "FAILED: Timeout 30000 ms exceeded"
            << "" << true << open + "\n(FAILED)\n\nجزئیات خطا:\nTimeout 30000 ms exceeded";
        QTest::newRow("an error after the final submit, the reception's word")
            << "FAILED"
            << "" << true << open + "\n(FAILED)";
        QTest::newRow("no answer") << "FAILED_NO_ALERT"
                                   << "" << true << portal::status_for_clerk("FAILED_NO_ALERT");
        QTest::newRow("a refusal stays a refusal")
            << "FAILED"
            << "شاسی نامعتبر است" << false
            << portal::status_for_clerk("FAILED") + "\n\nپیام سایت:\nشاسی نامعتبر است";
    }
    void uncertain_reports() {
        QFETCH(QString, status);
        QFETCH(QString, portal_text);
        QFETCH(bool, uncertain);
        QFETCH(QString, report);
        QCOMPARE(portal::status_report(status, portal_text, uncertain), report);
        if (uncertain) QVERIFY(!report.contains(QStringLiteral("ثبت نکرد")));
        // The box both views show: the uncertain title and lead, or the view's own title.
        portal::RegistrationDetail detail;
        detail.portal_text = portal_text;
        detail.uncertain = uncertain;
        const portal::ClerkBox box = portal::unsuccessful_registration_box(
            status, detail, QStringLiteral("گزارش ثبت"), QStringLiteral("نتیجه عملیات:\n"),
            QStringLiteral("\n\nتصویر"));
        QCOMPARE(box.title, uncertain ? portal::UNCERTAIN_TITLE : QStringLiteral("گزارش ثبت"));
        QCOMPARE(box.text, (uncertain ? portal::uncertain_ending_lead() : QString()) +
                               QStringLiteral("نتیجه عملیات:\n") + report + QStringLiteral("\n\nتصویر"));
    }

    // Every status word of the three flows has a Persian sentence for the clerk.
    void status_sentences_data() {
        QTest::addColumn<QString>("word");
        for (const QString& w : portal::status_words()) QTest::newRow(qPrintable(w)) << w;
    }
    void status_sentences() {
        QFETCH(QString, word);
        const QString sentence = portal::status_sentence(word);
        QVERIFY2(!sentence.isEmpty(), qPrintable(word));
        bool persian = false;
        for (QChar c : sentence) persian = persian || (c.unicode() >= 0x0600 && c.unicode() <= 0x06FF);
        QVERIFY2(persian, qPrintable(sentence));
        // The box shows the sentence first and the word for whoever supports the desk.
        const QString shown = portal::status_for_clerk(word);
        QVERIFY(shown.startsWith(sentence));
    }

    void status_sentence_cases() {
        QCOMPARE(
            portal::status_sentence("NO_ROBOT_USER"),
            QStringLiteral("حساب ربات برای این برند تعریف نشده است؛ از مدیر سیستم بخواهید آن را تعریف کند."));
        for (const char* w :
             {"SUCCESS", "FAILED", "FAILED_NO_ALERT", "FAILED_PAGE_CLOSED", "NOT_FOUND", "NO_ROBOT_USER",
              "NO_SITE_CREDENTIALS", "EMPTY_VIN", "NO_STATEMENTS", "NOT_TRIED", "ALREADY_REGISTERED", "UNCERTAIN"})
            QVERIFY2(portal::status_words().contains(QString::fromLatin1(w)), w);
        // A refusal's word carries the portal's text: the sentence says it once.
        const QString text = QStringLiteral("شاسی در سامانه فعال نیست");
        const QString shown = portal::status_for_clerk(QStringLiteral("FAILED: ") + text);
        QCOMPARE(shown.count(text), 1);
        QVERIFY(shown.endsWith("(FAILED)"));
        QVERIFY(portal::status_sentence("SOMETHING_ELSE").isEmpty());
        QCOMPARE(portal::status_for_clerk("SOMETHING_ELSE"), QStringLiteral("SOMETHING_ELSE"));
    }

    // Where a backend record stands on the portal.
    void registration_states_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<int>("state");
        using S = portal::RegistrationState;
        QTest::newRow("registered") << R"({"portal_status": "success", "tracking_code": "1"})"
                                    << int(S::Registered);
        QTest::newRow("uncertain") << R"({"portal_status": "uncertain"})" << int(S::Uncertain);
        QTest::newRow("uncertain on a backend without the word")
            << R"({"portal_status": "failed", "error_message": "نتیجه نامعلوم — پیش از ثبت دوباره در سایت بررسی شود"})"
            << int(S::Uncertain);
        QTest::newRow("failed") << R"({"portal_status": "failed", "error_message": "FAILED"})"
                                << int(S::NotRegistered);
        QTest::newRow("pending") << R"({"portal_status": "pending"})" << int(S::NotRegistered);
        QTest::newRow("no member") << R"({"id": 3})" << int(S::NotRegistered);
    }
    void registration_states() {
        QFETCH(QString, record);
        QFETCH(int, state);
        QCOMPARE(int(portal::registration_state(Json::parse(record.toStdString()))), state);
    }

    // A driver error for the clerk: a Persian lead sentence, the technical detail below it.
    void clerk_text_of_errors() {
        const QString timeout = portal::clerk_text_of_error(
            browser::TimeoutError("Timeout 120000 ms exceeded waiting for #ctl00_x"));
        QVERIFY(timeout.startsWith(QStringLiteral("سامانه در مهلت مقرر پاسخ نداد")));
        QVERIFY(timeout.endsWith(QStringLiteral("\nTimeout 120000 ms exceeded waiting for #ctl00_x")));
        QVERIFY(portal::clerk_text_of_error(browser::TargetClosedError())
                    .startsWith(QStringLiteral("پنجره مرورگر پیش از پایان کار بسته شد.")));
    }
};

QTEST_GUILESS_MAIN(TestPortalNormalizers)
#include "test_portal_normalizers.moc"
