// SPDX-License-Identifier: GPL-3.0-or-later
// Windows' rules for paths, as text alone, so they hold on every system the tests run on: the long
// form that lifts the 260-character limit, and the names Windows can't give a file, names too long
// among them.
#include "system/systemerror.h"
#include "system/windowsfiles.h"

#include <cerrno>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quilmet;

// Checks two functions, longPathForm and windowsNameFault, by comparing the strings they give with
// tables of expected ones. Qt Test pairs each test slot with the slot of the same name ending in
// _data, runs that first to fill the table, then calls the test once for each row. The rows share
// no state, so a case can be added or moved without touching the others. An accepted name is a row
// with an empty reason, while a refused one carries the exact message expected.
class WindowsNamesTest : public QObject
{
    Q_OBJECT

private slots:
    void pathsTakeTheLongForm_data();
    void pathsTakeTheLongForm();
    void namesWindowsCantTakeAreRefused_data();
    void namesWindowsCantTakeAreRefused();
};

void WindowsNamesTest::pathsTakeTheLongForm_data()
{
    // QFETCH looks these columns up by name and type, so a change here needs the same change in
    // the test.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("form");
    QTest::newRow("on a drive") << u"C:/Users/a/tally"_s << u"\\\\?\\C:\\Users\\a\\tally"_s;
    QTest::newRow("already with backslashes") << u"D:\\x\\y.csv"_s << u"\\\\?\\D:\\x\\y.csv"_s;
    QTest::newRow("the root of a drive") << u"c:/"_s << u"\\\\?\\c:\\"_s;
    // The two leading slashes are replaced by the prefix, not kept after it: //server becomes
    // \\?\UNC\server.
    QTest::newRow("a network share") << u"//server/share/tally"_s << u"\\\\?\\UNC\\server\\share\\tally"_s;
    QTest::newRow("a network share with backslashes")
        << u"\\\\server\\share\\tally"_s << u"\\\\?\\UNC\\server\\share\\tally"_s;
    // A path that has the prefix must not get a second one.
    QTest::newRow("already in the long form") << u"\\\\?\\C:\\tally"_s << u"\\\\?\\C:\\tally"_s;
    QTest::newRow("already long, written with slashes") << u"//?/C:/tally"_s << u"\\\\?\\C:\\tally"_s;
    QTest::newRow("a device path") << u"\\\\.\\COM1"_s << u"\\\\.\\COM1"_s;
    // C:tally depends on the current folder of drive C, which Windows doesn't resolve behind the
    // prefix, so adding it would change the meaning.
    QTest::newRow("a drive-relative path stays") << u"C:tally"_s << u"C:tally"_s;
    QTest::newRow("a relative path stays") << u"a/tally"_s << u"a\\tally"_s;
    // 3 + 300 + 6 = 309 characters. The folder's name alone is over 255, which longPathForm
    // doesn't refuse.
    const QString deep = u"C:/"_s + QString(300, u'd') + u"/tally"_s;
    QTest::newRow("past 260 characters") << deep << u"\\\\?\\"_s + QString(deep).replace(u'/', u'\\');
}

void WindowsNamesTest::pathsTakeTheLongForm()
{
    QFETCH(QString, path);
    QFETCH(QString, form);
    QCOMPARE(longPathForm(path), form);
}

void WindowsNamesTest::namesWindowsCantTakeAreRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason"); // empty: the name is good
    // The messages are built from the same templates as the code's own, so a row fails if a name
    // is refused for another reason than the one expected.
    const auto character = [](QStringView c) { return WindowsNameFault::character.arg(c); };
    const QString trailing = WindowsNameFault::trailing.toString();
    const auto reserved = [](QStringView name) { return WindowsNameFault::reserved.arg(name); };

    QTest::newRow("plain") << u"C:/a/tally"_s << QString();
    QTest::newRow("Japanese") << u"C:/フォルダ/集計.csv"_s << QString();
    QTest::newRow("dots inside") << u"C:/a/tally.2026.csv"_s << QString();
    QTest::newRow("a leading dot") << u"C:/a/.tally"_s << QString();
    QTest::newRow("a space inside") << u"C:/a/my tally"_s << QString();
    QTest::newRow("a network share") << u"//server/share/tally"_s << QString();
    // The question mark of the prefix and the drive's colon are not faults of a name.
    QTest::newRow("in the long form") << u"\\\\?\\C:\\a\\tally"_s << QString();
    // Nothing follows the last slash, so there is no name to judge and no fault is given.
    QTest::newRow("no name: left to the writer") << u"C:/a/"_s << QString();

    QTest::newRow("a stream of a") << u"C:/a/a:b"_s << character(u":");
    QTest::newRow("a stream named with its type") << u"C:/a/a::$DATA"_s << character(u":");
    // Folders are checked for forbidden characters too, unlike device names, which are accepted
    // there (C:/con/tally below).
    QTest::newRow("a colon in a folder") << u"C:/a:b/tally"_s << character(u":");
    QTest::newRow("a colon on a share") << u"//server/share/a:b"_s << character(u":");
    QTest::newRow("a colon after the long form's drive") << u"\\\\?\\C:\\a:b"_s << character(u":");
    QTest::newRow("question mark") << u"C:/a/what?"_s << character(u"?");
    QTest::newRow("asterisk") << u"C:/a/*.csv"_s << character(u"*");
    QTest::newRow("quote") << u"C:/a/\"x\""_s << character(u"\"");
    QTest::newRow("less than") << u"C:/a/a<b"_s << character(u"<");
    QTest::newRow("greater than") << u"C:/a/a>b"_s << character(u">");
    QTest::newRow("bar") << u"C:/a/a|b"_s << character(u"|");
    // A control character can't be shown in a message, so its code point stands for it.
    QTest::newRow("a tab") << u"C:/a/a\tb"_s << character(u"U+0009");

    QTest::newRow("a trailing dot") << u"C:/a/dot."_s << trailing;
    QTest::newRow("two trailing dots") << u"C:/a/dot.."_s << trailing;
    QTest::newRow("a trailing space") << u"C:/a/space "_s << trailing;
    QTest::newRow("a dot and a space") << u"C:/a/tally. "_s << trailing;

    const QStringList devices = {u"CON"_s, u"PRN"_s, u"AUX"_s, u"NUL"_s};
    for (const QString& device : devices) {
        QTest::addRow("%s", qPrintable(device)) << u"C:/a/"_s + device << reserved(device);
        const QString lower = device.toLower() + u".txt"_s;
        // The reason quotes the whole name as written, extension and lower case included: con.txt,
        // not CON.
        QTest::addRow("%s", qPrintable(lower)) << u"C:/a/"_s + lower << reserved(lower);
    }
    for (char digit = '1'; digit <= '9'; ++digit) {
        const QString com = u"COM"_s + QLatin1Char(digit);
        const QString lpt = u"lpt"_s + QLatin1Char(digit) + u".csv"_s;
        QTest::addRow("%s", qPrintable(com)) << u"C:/a/"_s + com << reserved(com);
        QTest::addRow("%s", qPrintable(lpt)) << u"C:/a/"_s + lpt << reserved(lpt);
    }
    // Windows reads the superscripts ¹ ² ³ as the digits of a port, with an extension too.
    for (const QString& superscript : {u"\u00b9"_s, u"\u00b2"_s, u"\u00b3"_s}) {
        const QString com = u"COM"_s + superscript;
        const QString lpt = u"lpt"_s + superscript + u".txt"_s;
        QTest::addRow("%s", qPrintable(com)) << u"C:/a/"_s + com << reserved(com);
        QTest::addRow("%s", qPrintable(lpt)) << u"C:/a/"_s + lpt << reserved(lpt);
    }
    // What counts is the part before the first dot, whatever its case: Nul here, not Nul.tar.
    QTest::newRow("mixed case, two extensions") << u"C:/a/Nul.tar.gz"_s << reserved(u"Nul.tar.gz");
    // Spaces before the dot don't hide the device: "CON " still counts as CON.
    QTest::newRow("a space before the extension") << u"C:/a/CON .txt"_s << reserved(u"CON .txt");
    QTest::newRow("on a share") << u"//server/share/aux"_s << reserved(u"aux");

    QTest::newRow("a longer word") << u"C:/a/CONSOLE"_s << QString();
    QTest::newRow("a device name inside") << u"C:/a/my-con.txt"_s << QString();
    QTest::newRow("a device name as extension") << u"C:/a/tally.con"_s << QString();
    QTest::newRow("COM with two digits") << u"C:/a/COM10"_s << QString();
    QTest::newRow("LPT without a digit") << u"C:/a/LPT.csv"_s << QString();
    QTest::newRow("COM with a zero") << u"C:/a/COM0"_s << QString();
    QTest::newRow("a device name as a folder of the path") << u"C:/con/tally"_s << QString();
    QTest::newRow("another superscript") << u"C:/a/COM\u2074"_s << QString();
    // A port has exactly one digit, plain or superscript, so two of mixed kinds make an ordinary
    // name.
    QTest::newRow("COM with a superscript and a digit") << u"C:/a/COM\u00b91"_s << QString();

    // A name has at most 255 UTF-16 units, a character outside the BMP taking two.
    const QString tooLong = systemErrorReason(ENAMETOOLONG);
    // The limit is on the name alone: the path here has 5 + 255 = 260 characters.
    QTest::newRow("255 characters") << u"C:/a/"_s + QString(255, u'n') << QString();
    QTest::newRow("256 characters") << u"C:/a/"_s + QString(256, u'n') << tooLong;
    QTest::newRow("256 Japanese characters") << u"C:/a/"_s + QString(256, u'あ') << tooLong;
    const QString emoji = u"\U0001F0CF"_s; // a playing card, two UTF-16 units
    // 127 × 2 + 1 = 255 units, just within the limit; the next row's 128 × 2 = 256 is one too
    // many.
    QTest::newRow("127 characters of two units and one")
        << u"C:/a/"_s + emoji.repeated(127) + u'n' << QString();
    QTest::newRow("128 characters of two units") << u"C:/a/"_s + emoji.repeated(128) << tooLong;
}

void WindowsNamesTest::namesWindowsCantTakeAreRefused()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);
    const std::optional<QString> fault = windowsNameFault(path);
    // A missing fault becomes an empty string, which equals the empty reason of the good names.
    QCOMPARE(fault.value_or(QString()), reason);
}

// No application object is made, as the tests only handle text. The moc file must be included
// after the class, since Q_OBJECT stands in a .cpp file.
QTEST_APPLESS_MAIN(WindowsNamesTest)
#include "tst_windowsnames.moc"
