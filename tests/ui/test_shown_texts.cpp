// The half-space (ZWNJ, U+200C) in every Persian text the desk shows. Every window of the
// gallery is opened as the gallery opens it, and every text it shows (window titles, labels,
// buttons, group titles, tabs, headers, placeholders, tooltips, action texts, display-only list
// items, read-only text boxes, and the boxes it raised through the message seam, built as the
// clerk sees them) is read for the two joined forms a Persian reader takes for misspellings:
//   - a plural "ها"/"های"/"هایی" written onto a word of the desk
//     ("پذیرشها" for "پذیرش‌ها");
//   - the verb prefixes "می"/"نمی" written onto the verb ("میشود" for "می‌شود").
// A stem whose last letter does not join the next one ("فیلدها") needs no half-space and
// is left alone; so are the real words that merely begin or end like that (REAL_WORDS).

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QSet>
#include <QStatusBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>
#include <memory>

#include "gallery.h"
#include "services/reception_record.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/messages.h"

namespace {

const QChar ZWNJ(0x200C);

const QStringList PLURAL_SUFFIXES = {QStringLiteral("هایی"), QStringLiteral("های"), QStringLiteral("ها")};
const QStringList VERB_PREFIXES = {QStringLiteral("نمی"), QStringLiteral("می")};

// Words of the desk that take a plural, besides every word the windows show themselves.
const QSet<QString> DESK_STEMS = {
    QStringLiteral("پذیرش"),  QStringLiteral("چراغ"),  QStringLiteral("مشتری"), QStringLiteral("اظهار"),
    QStringLiteral("پرونده"), QStringLiteral("پیام"),  QStringLiteral("ردیف"),  QStringLiteral("قطعه"),
    QStringLiteral("دکمه"),   QStringLiteral("گزینه"), QStringLiteral("آن"),    QStringLiteral("این"),
};

// Real words that only look like a joined plural or prefix.
const QSet<QString> REAL_WORDS = {
    QStringLiteral("تنها"),    QStringLiteral("تنهایی"), QStringLiteral("انتها"),  QStringLiteral("انتهای"),
    QStringLiteral("میز"),     QStringLiteral("میزان"),  QStringLiteral("میان"),   QStringLiteral("میانه"),
    QStringLiteral("میانگین"), QStringLiteral("میدان"),  QStringLiteral("میلیون"), QStringLiteral("مینا"),
};

// Letters after which the next letter is drawn apart anyway.
bool joins_next(QChar c) {
    static const QString apart = QStringLiteral("اآأإدذرزژوؤةء");
    return c.script() == QChar::Script_Arabic && c.isLetter() && !apart.contains(c);
}

// The Persian words of a text: runs of letters, with the half-spaces and marks inside them.
QStringList words_of(const QString& text) {
    QStringList words;
    QString word;
    for (const QChar c : text) {
        if (c == ZWNJ || (c.script() == QChar::Script_Arabic && (c.isLetter() || c.isMark()))) {
            word += c;
        } else if (!word.isEmpty()) {
            words << word;
            word.clear();
        }
    }
    if (!word.isEmpty()) words << word;
    return words;
}

// Why `word` reads as two words joined without the half-space, or empty when it does not.
QString joined_form(const QString& word, const QSet<QString>& stems) {
    if (REAL_WORDS.contains(word)) return {};
    for (const QString& prefix : VERB_PREFIXES) {
        if (word.startsWith(prefix) && word.size() >= prefix.size() + 2 && word.at(prefix.size()) != ZWNJ &&
            !REAL_WORDS.contains(word.section(ZWNJ, 0, 0)))
            return QStringLiteral("«%1» joined to the verb").arg(prefix);
    }
    for (const QString& suffix : PLURAL_SUFFIXES) {
        if (!word.endsWith(suffix)) continue;
        const QString stem = word.chopped(suffix.size());
        if (stem.size() >= 2 && joins_next(stem.back()) && stems.contains(stem))
            return QStringLiteral("«%1» joined to «%2»").arg(suffix, stem);
        break;  // the longest suffix that fits decides
    }
    return {};
}

struct ShownText {
    QString where;
    QString text;
};

class Collector {
public:
    explicit Collector(QString entry) : entry_(std::move(entry)) {}

    void add(const QObject* owner, const char* kind, const QString& text) {
        if (text.trimmed().isEmpty()) return;
        const QString name =
            owner->objectName().isEmpty() ? QString() : QStringLiteral("#") + owner->objectName();
        texts.push_back({QStringLiteral("%1: %2%3 %4")
                             .arg(entry_, QString::fromLatin1(owner->metaObject()->className()), name,
                                  QString::fromLatin1(kind)),
                         text});
    }

    // Every text of `root` and of the widgets inside it, shown or waiting on another tab.
    void widget_tree(QWidget* root) {
        add(root, "window title", root->windowTitle());
        QList<QWidget*> all = root->findChildren<QWidget*>();
        all.prepend(root);
        for (QWidget* w : all) one_widget(w);
    }

    void one_widget(QWidget* w) {
        add(w, "tooltip", w->toolTip());
        for (const QAction* a : w->actions()) {
            add(a, "action", a->text());
            add(a, "action tooltip", a->toolTip());
        }
        if (auto* l = qobject_cast<QLabel*>(w)) add(l, "text", l->text());
        if (auto* b = qobject_cast<QAbstractButton*>(w)) add(b, "text", b->text());
        if (auto* g = qobject_cast<QGroupBox*>(w)) add(g, "title", g->title());
        if (auto* e = qobject_cast<QLineEdit*>(w)) add(e, "placeholder", e->placeholderText());
        if (auto* e = qobject_cast<QPlainTextEdit*>(w)) {
            add(e, "placeholder", e->placeholderText());
            if (e->isReadOnly()) add(e, "text", e->toPlainText());
        }
        if (auto* e = qobject_cast<QTextEdit*>(w)) {
            add(e, "placeholder", e->placeholderText());
            if (e->isReadOnly()) add(e, "text", e->toPlainText());
        }
        if (auto* c = qobject_cast<QComboBox*>(w)) {
            add(c, "placeholder", c->placeholderText());
            for (int i = 0; i < c->count(); ++i)
                if (!record_value(c->itemText(i))) add(c, "item", c->itemText(i));
        }
        if (auto* t = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < t->count(); ++i) {
                add(t, "tab", t->tabText(i));
                add(t, "tab tooltip", t->tabToolTip(i));
            }
        }
        if (auto* h = qobject_cast<QHeaderView*>(w); h && h->model()) {
            for (int i = 0; i < h->count(); ++i) {
                add(h, "header", h->model()->headerData(i, h->orientation(), Qt::DisplayRole).toString());
                add(h, "header tooltip",
                    h->model()->headerData(i, h->orientation(), Qt::ToolTipRole).toString());
            }
        }
        if (auto* p = qobject_cast<QProgressBar*>(w)) add(p, "text", p->format());
        if (auto* s = qobject_cast<QStatusBar*>(w)) add(s, "message", s->currentMessage());
    }

    // The boxes the windows raised through the seam, as the clerk gets them.
    void boxes(const QList<messages::Shown>& shown, QWidget* parent) {
        for (const messages::Shown& s : shown) {
            QPrinter printer;
            std::unique_ptr<QWidget> box;
            switch (s.kind) {
                case messages::Kind::Print:
                    box = messages::make_print_dialog(parent, &printer, s.title);
                    break;
                case messages::Kind::SaveFile:  // its text is the file's name
                    add(parent, "save dialog title", s.title);
                    continue;
                case messages::Kind::Input:
                    box = messages::make_input_dialog(parent, s.title, s.text, QString(), false);
                    break;
                default:
                    box = messages::make_box(
                        QMessageBox::Information, parent, s.title, messages::clerk_text(s.text),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel);
            }
            widget_tree(box.get());
        }
    }

    QList<ShownText> texts;

private:
    // The record's value vocabularies travel to the backend as written: not the desk's to mend.
    static bool record_value(const QString& text) {
        static const QSet<QString> values = [] {
            QSet<QString> v;
            auto put = [&v](const auto& list) {
                for (const char* t : list) v.insert(QString::fromUtf8(t));
            };
            put(reception::SERVICE_TYPES);
            put(reception::CAR_TYPES);
            put(reception::REPAIR_TYPES);
            put(reception::APPOINTMENT_TYPES);
            put(reception::GENDERS);
            put(reception::EDUCATIONS);
            put(reception::AGE_RANGES);
            return v;
        }();
        return values.contains(text);
    }

    QString entry_;
};

// Every joined form in `texts`, one line each; the stems are the desk's own words and every
// word shown anywhere in `texts`.
QStringList joined_forms(const QList<ShownText>& texts) {
    QSet<QString> stems = DESK_STEMS;
    for (const ShownText& t : texts)
        for (const QString& w : words_of(t.text)) stems.insert(w);
    QStringList found;
    for (const ShownText& t : texts) {
        for (const QString& w : words_of(t.text)) {
            const QString why = joined_form(w, stems);
            if (!why.isEmpty()) found << QStringLiteral("%1: «%2» in «%3»: %4").arg(t.where, w, t.text, why);
        }
    }
    found.removeDuplicates();
    return found;
}

}  // namespace

class TestShownTexts : public QObject {
    Q_OBJECT

private slots:
    // The word rules on their own: what they take for a joined form and what they leave.
    void rules_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("joined");
        const QString z(ZWNJ);
        QTest::newRow("plural joined") << QStringLiteral("جستجو در پذیرشها") << true;
        QTest::newRow("plural with ye joined") << QStringLiteral("بررسی وضعیت چراغهای پشت آمپر") << true;
        QTest::newRow("plural written apart")
            << (QStringLiteral("پذیرش") + z + QStringLiteral("ها")) << false;
        QTest::newRow("plural of a shown word")
            << QStringLiteral("سرویس دوره‌ای؛ سرویسهای پیشین") << true;
        QTest::newRow("plural after a letter that does not join") << QStringLiteral("فیلدهای فیلد") << false;
        QTest::newRow("a stem the desk does not know") << QStringLiteral("انتهای صف") << false;
        QTest::newRow("prefix joined") << QStringLiteral("دوباره تنظیم میشود") << true;
        QTest::newRow("negative prefix joined") << QStringLiteral("نمیتواند خالی باشد") << true;
        QTest::newRow("prefix written apart") << (QStringLiteral("می") + z + QStringLiteral("شود")) << false;
        QTest::newRow("words that only begin like a prefix")
            << QStringLiteral("میز پذیرش، میزان و میانه") << false;
        QTest::newRow("a word that only ends like a plural") << QStringLiteral("تنها این خودرو") << false;
        QTest::newRow("plural of a real word joined") << QStringLiteral("همه میزها") << true;
    }
    void rules() {
        QFETCH(QString, text);
        QFETCH(bool, joined);
        QLabel label(text);
        Collector c(QStringLiteral("rules"));
        c.one_widget(&label);
        const QStringList found = joined_forms(c.texts);
        QVERIFY2(found.isEmpty() != joined, qPrintable(found.join('\n')));
    }

    // Every window of the gallery, with every text it shows.
    void every_window_writes_the_half_space() {
        QList<ShownText> texts;
        int windows = 0;
        const gallery::RunCount run = gallery::run_entries(
            QString(), [&](const gallery::Entry& entry, gallery::Bench& bench, QWidget* subject) {
                Collector c(QString::fromLatin1(entry.name));
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    if (!top->isVisible()) continue;
                    c.widget_tree(top);
                    ++windows;
                }
                c.boxes(bench.recorder.shown(), subject->window());
                texts += c.texts;
            });
        qInfo("%d entries, %d windows, %lld texts", run.run, windows, static_cast<long long>(texts.size()));
        QCOMPARE(run.failures, 0);
        QVERIFY(run.run > 40);
        QVERIFY(windows >= run.run);
        QVERIFY2(texts.size() > 500, qPrintable(QString::number(texts.size())));
        const QStringList found = joined_forms(texts);
        QVERIFY2(found.isEmpty(),
                 qPrintable(QStringLiteral("written without the half-space:\n") + found.join('\n')));
    }
};

int main(int argc, char** argv) {
    QTemporaryDir screen_dir;
    gallery::use_desk_screen(screen_dir);
    QApplication app(argc, argv);
    shell::set_up_look(app);
    TestShownTexts test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_shown_texts.moc"
