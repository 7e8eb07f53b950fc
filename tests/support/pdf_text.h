#pragma once
// Reading real PDF files back with poppler-utils (scripts/setup installs them).

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtDebug>

namespace testing_support {

// Runs a poppler tool to its end (a minute at most) and answers its standard output; empty
// when it fails.
inline QByteArray run_poppler(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << program << args << p.readAllStandardError();
        return {};
    }
    return p.readAllStandardOutput();
}

// The text a reader copies out of the PDF (pdftotext), as letters: pdftotext gives the joined
// forms the glyphs stand for (Arabic presentation forms) inside bidi embedding marks; the
// compatibility normalisation gives back the letters, and the marks are dropped. `page` 0 is
// every page.
inline QString pdf_text(const QString& pdf, int page = 0) {
    QStringList args;
    if (page > 0) args << "-f" << QString::number(page) << "-l" << QString::number(page);
    args << pdf << "-";
    QString text =
        QString::fromUtf8(run_poppler("pdftotext", args)).normalized(QString::NormalizationForm_KC);
    text.remove(QRegularExpression(QStringLiteral("[\\x{200e}\\x{200f}\\x{202a}-\\x{202e}]")));
    return text;
}

}  // namespace testing_support
