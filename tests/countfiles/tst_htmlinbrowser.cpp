// SPDX-License-Identifier: GPL-3.0-or-later
// The HTML export as a browser shows it: its Japanese found without a declared character set.
#include "filetesting.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <unistd.h>

using namespace quilmet;
using namespace quilmet::testing;
using namespace Qt::StringLiterals;

namespace {

// Returns what a reader sees of a piece of markup: its text, without tags, blanks collapsed.
QString shownText(const QString& markup)
{
    static const QRegularExpression tag(u"<[^>]*>"_s);
    return QString(markup).remove(tag).simplified();
}

// Returns the matches of the first group of pattern in text.
QStringList matches(const QString& pattern, const QString& text)
{
    const QRegularExpression expression(pattern, QRegularExpression::DotMatchesEverythingOption |
                                                     QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    for (const QRegularExpressionMatch& match : expression.globalMatch(text))
        found.append(match.captured(1));
    return found;
}

} // namespace

class HtmlInBrowserTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void readerSeesTheTitleHeadingsNamesAndCounts();

private:
    // Returns the page at path as the browser has built it, serialised; fails the test if the
    // browser does not finish.
    QString dumpedPage(const QString& path);

    QString m_browser;
};

void HtmlInBrowserTest::initTestCase()
{
    m_browser = QStandardPaths::findExecutable(u"chromium"_s);
    if (m_browser.isEmpty())
        QSKIP("chromium is not installed (Debian's package chromium), so no browser can show the export");
}

QString HtmlInBrowserTest::dumpedPage(const QString& path)
{
    // A profile of its own, and nothing that would reach the network.
    const QTemporaryDir profile;
    QStringList arguments{u"--headless"_s,
                          u"--disable-gpu"_s,
                          u"--disable-quic"_s,
                          u"--no-first-run"_s,
                          u"--disable-background-networking"_s,
                          u"--disable-component-update"_s,
                          u"--disable-sync"_s,
                          u"--user-data-dir="_s + profile.path()};
    // The browser refuses to run as root inside its sandbox.
    if (::geteuid() == 0)
        arguments.append(u"--no-sandbox"_s);
    arguments.append({u"--dump-dom"_s, QUrl::fromLocalFile(path).toString()});
    QProcess browser;
    browser.start(m_browser, arguments);
    if (!browser.waitForFinished(60000)) {
        browser.kill();
        browser.waitForFinished();
    }
    const QByteArray errors = browser.readAllStandardError();
    if (browser.exitStatus() != QProcess::NormalExit || browser.exitCode() != 0)
        qWarning("the browser failed: %s", errors.constData());
    return QString::fromUtf8(browser.readAllStandardOutput());
}

void HtmlInBrowserTest::readerSeesTheTitleHeadingsNamesAndCounts()
{
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"tally.html"_s);
    setTally(distinctCounts());
    QVERIFY(!writeHtmlExport(nativeName(path)));
    const QStringList headings{u"1（あ）"_s, u"2（志）"_s, u"3（葵）"_s, u"4（マ）"_s, u"5（レ）"_s,
                               u"6（琴）"_s, u"7（芹）"_s, u"8（綾）"_s, u"9（智）"_s};
    // The tilde of the ripple and animation rows is the full-width one.
    const QStringList names{
        u"special"_s,      u"sweet"_s,         u"character"_s,       u"silky"_s, u"memoir"_s, u"graphic"_s,
        u"pastel"_s,       u"leaf"_s,          u"expression"_s,      u"extra"_s, u"multi"_s,  u"ripple1～9"_s,
        u"ripple10～18"_s, u"animation1～9"_s, u"animation10～18"_s, u"list"_s,  u"lucky"_s,
    };
    QList<QStringList> expectedRows{QStringList{QString()} + headings};
    for (int k = 0; k < categoryCount; ++k) {
        QStringList row{names[k]};
        for (int c = 0; c < characterCount; ++c)
            row.append(QString::number(distinctCounts()[cellIndex(c, k)]));
        expectedRows.append(row);
    }

    const QString page = dumpedPage(path);

    QVERIFY2(!page.isEmpty(), "the browser showed no page");
    QCOMPARE(matches(u"<title>(.*?)</title>"_s, page),
             QStringList{u"To Heartトレカ（レギュラーバージョン）リスト"_s});
    QCOMPARE(matches(u"(<table\\b)"_s, page).size(), 1);
    QList<QStringList> rows;
    for (const QString& row : matches(u"<tr\\b[^>]*>(.*?)</tr>"_s, page)) {
        QStringList cells;
        for (const QString& cell : matches(u"<td\\b[^>]*>(.*?)</td>"_s, row))
            cells.append(shownText(cell));
        rows.append(cells);
    }
    QCOMPARE(rows.size(), 1 + categoryCount);
    for (const QStringList& row : rows)
        QCOMPARE(row.size(), 1 + characterCount);
    QCOMPARE(rows, expectedRows);
    QCOMPARE(rows[13][0], u"ripple10\uFF5E18"_s);
}

QTEST_APPLESS_MAIN(HtmlInBrowserTest)
#include "tst_htmlinbrowser.moc"
