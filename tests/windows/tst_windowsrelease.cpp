// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows release as a user gets it, read on this machine: what quilmet.exe tells Windows
// about itself (its manifest and version), and the zip, made from a clone of the commit: its texts
// as Notepad reads them, the notices of the code linked in, and its refusal of a changed work tree.
#include <optional>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace {

// Returns the little-endian integer of size bytes at offset, or 0 past the end.
quint32 number(QByteArrayView bytes, qsizetype offset, int size)
{
    if (offset < 0 || offset + size > bytes.size())
        return 0;
    quint32 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | quint8(bytes[offset + i]);
    return value;
}

// Returns the data of the first resource of a type in a 64-bit PE executable, or nothing.
std::optional<QByteArray> resource(const QByteArray& exe, quint32 type)
{
    const qsizetype pe = number(exe, 0x3c, 4);
    if (exe.mid(pe, 4) != QByteArray("PE\0\0", 4))
        return std::nullopt;
    const quint32 sections = number(exe, pe + 6, 2);
    const qsizetype optional = pe + 24;
    if (number(exe, optional, 2) != 0x20b) // PE32+
        return std::nullopt;
    const quint32 resourceRva = number(exe, optional + 112 + 2 * 8, 4);
    const qsizetype sectionTable = optional + number(exe, pe + 20, 2);
    // Returns the place in the file of a relative virtual address.
    const auto fileOffset = [&](quint32 rva) -> qsizetype {
        for (quint32 i = 0; i < sections; ++i) {
            const qsizetype section = sectionTable + 40 * i;
            const quint32 start = number(exe, section + 12, 4);
            if (rva >= start && rva < start + number(exe, section + 16, 4))
                return number(exe, section + 20, 4) + (rva - start);
        }
        return -1;
    };
    const qsizetype base = fileOffset(resourceRva);
    if (base < 0)
        return std::nullopt;
    // Returns the entry of an id in a directory (any entry when id is 0): its offset field.
    const auto entry = [&](qsizetype directory, quint32 id) -> std::optional<quint32> {
        const quint32 count = number(exe, directory + 12, 2) + number(exe, directory + 14, 2);
        for (quint32 i = 0; i < count; ++i) {
            const qsizetype at = directory + 16 + 8 * i;
            if (id == 0 || number(exe, at, 4) == id)
                return number(exe, at + 4, 4);
        }
        return std::nullopt;
    };
    std::optional<quint32> next = entry(base, type);
    // Type, then name, then language: two more levels down to the data.
    for (int level = 0; level < 2 && next; ++level) {
        if (!(*next & 0x80000000u))
            return std::nullopt;
        next = entry(base + (*next & 0x7fffffffu), 0);
    }
    if (!next || (*next & 0x80000000u))
        return std::nullopt;
    const qsizetype data = fileOffset(number(exe, base + *next, 4));
    if (data < 0)
        return std::nullopt;
    return exe.mid(data, number(exe, base + *next + 4, 4));
}

// Returns the value of a string of a version resource, or nothing.
std::optional<QString> versionString(const QByteArray& version, const QString& key)
{
    const QByteArray name(reinterpret_cast<const char*>(key.utf16()), (key.size() + 1) * 2);
    const qsizetype at = version.indexOf(name);
    if (at < 0)
        return std::nullopt;
    // The value follows the key's end, at the next multiple of four bytes.
    qsizetype value = (at + name.size() + 3) & ~qsizetype(3);
    QString text;
    for (; value + 1 < version.size() && number(version, value, 2) != 0; value += 2)
        text.append(QChar(char16_t(number(version, value, 2))));
    return text;
}

// Returns the exit code of a command run in a folder, with what it wrote to its error output; what
// it wrote to its output goes to printed, where given.
std::pair<int, QString> run(const QString& folder, const QString& program, const QStringList& arguments,
                            QString* printed = nullptr)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    if (!process.waitForFinished(240000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, u"%1 did not end: %2"_s.arg(program, process.errorString())};
    if (printed)
        *printed = QString::fromUtf8(process.readAllStandardOutput());
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

class WindowsReleaseTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void manifestTellsWindowsWhatTheProgramTakes_data();
    void manifestTellsWindowsWhatTheProgramTakes();
    void versionNamesTheCopyright();
    void iconHoldsTheSizesExplorerDraws();
    void programTakesLittleMoreThanQtItself();

    void textsAreForNotepad_data();
    void textsAreForNotepad();
    void noticesAreThoseOfTheLinkedCode_data();
    void noticesAreThoseOfTheLinkedCode();
    void notesNameEverySourcePackage_data();
    void notesNameEverySourcePackage();
    void userNoteNamesTheReadmesSection();
    void changedWorkTreeGivesNoZip_data();
    void changedWorkTreeGivesNoZip();

private:
    // Returns a clone of the commit of the source tree, in a folder of its own below m_temp.
    QString cloneOfTheCommit(const QString& name);
    // Runs the zip script of a source tree on the Windows build, writing to output.
    std::pair<int, QString> makeZip(const QString& tree, const QString& output);

    QString m_source;
    QString m_build;
    QString m_qt;
    QByteArray m_exe;
    QTemporaryDir m_temp;
    QString m_unpacked; // the zip's folder, unpacked
};

void WindowsReleaseTest::initTestCase()
{
    m_source = qEnvironmentVariable("QUILMET_SOURCE_DIR");
    m_build = qEnvironmentVariable("QUILMET_WINDOWS_BUILD_DIR");
    QVERIFY2(!m_source.isEmpty() && !m_build.isEmpty(),
             "QUILMET_SOURCE_DIR and QUILMET_WINDOWS_BUILD_DIR are unset");
    QFile exe(m_build + u"/app/quilmet.exe"_s);
    if (!exe.open(QIODevice::ReadOnly))
        QSKIP(qPrintable(exe.fileName() + u" is not built; ./quilmet.sh windows builds it"_s));
    m_exe = exe.readAll();
    // The static Qt that the build used: its package folder names its prefix.
    QFile cache(m_build + u"/CMakeCache.txt"_s);
    QVERIFY(cache.open(QIODevice::ReadOnly));
    const QRegularExpression qtDir(u"^Qt6_DIR:PATH=(.*)/lib/cmake/Qt6$"_s,
                                   QRegularExpression::MultilineOption);
    m_qt = qtDir.match(QString::fromUtf8(cache.readAll())).captured(1);
    QVERIFY2(QFileInfo::exists(m_qt + u"/.complete"_s), qPrintable(u"no complete Qt at "_s + m_qt));
    QVERIFY(m_temp.isValid());
    if (QStandardPaths::findExecutable(u"git"_s).isEmpty())
        QSKIP("git is not installed");

    // The zip, as the script makes it from a work tree without changes.
    const QString tree = cloneOfTheCommit(u"clean"_s);
    QVERIFY(!tree.isEmpty());
    const QString output = m_temp.filePath(u"zip"_s);
    QVERIFY(QDir().mkpath(output));
    const auto [status, errors] = makeZip(tree, output);
    QVERIFY2(status == 0, qPrintable(errors));
    const QStringList zips = QDir(output).entryList({u"*.zip"_s}, QDir::Files);
    QCOMPARE(zips.size(), 1);
    const QString unpacked = m_temp.filePath(u"unpacked"_s);
    const auto [unzipped, unzipErrors] =
        run(output, u"python3"_s, {u"-m"_s, u"zipfile"_s, u"-e"_s, zips.front(), unpacked});
    QVERIFY2(unzipped == 0, qPrintable(unzipErrors));
    const QStringList top = QDir(unpacked).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(top.size(), 1);
    m_unpacked = unpacked + u'/' + top.front();
}

QString WindowsReleaseTest::cloneOfTheCommit(const QString& name)
{
    const QString tree = m_temp.filePath(name);
    const auto [status, errors] = run(m_temp.path(), u"git"_s, {u"clone"_s, u"--quiet"_s, m_source, tree});
    if (status != 0)
        qWarning("git clone failed: %s", qPrintable(errors));
    return status == 0 ? tree : QString();
}

std::pair<int, QString> WindowsReleaseTest::makeZip(const QString& tree, const QString& output)
{
    return run(tree, u"bash"_s, {tree + u"/tools/make-windows-zip.sh"_s, m_build, m_qt, output});
}

void WindowsReleaseTest::manifestTellsWindowsWhatTheProgramTakes_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("attribute"); // empty: the element's text
    QTest::addColumn<QString>("value");
    QTest::newRow("paths past 260 characters") << u"longPathAware"_s << QString() << u"true"_s;
    QTest::newRow("per-monitor DPI awareness, version 2")
        << u"dpiAwareness"_s << QString() << u"PerMonitorV2"_s;
    QTest::newRow("per-monitor DPI awareness before Windows 10 1607")
        << u"dpiAware"_s << QString() << u"true/pm"_s;
    QTest::newRow("made for Windows 10 and 11")
        << u"supportedOS"_s << u"Id"_s << u"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"_s;
    QTest::newRow("runs as the user") << u"requestedExecutionLevel"_s << u"level"_s << u"asInvoker"_s;
}

void WindowsReleaseTest::manifestTellsWindowsWhatTheProgramTakes()
{
    QFETCH(QString, element);
    QFETCH(QString, attribute);
    QFETCH(QString, value);
    const std::optional<QByteArray> manifest = resource(m_exe, 24); // RT_MANIFEST
    QVERIFY2(manifest, "quilmet.exe has no manifest");

    QStringList found;
    QXmlStreamReader xml(*manifest);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == element)
            found.append(attribute.isEmpty() ? xml.readElementText()
                                             : xml.attributes().value(attribute).toString());
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(found, QStringList{value});
}

void WindowsReleaseTest::versionNamesTheCopyright()
{
    const std::optional<QByteArray> version = resource(m_exe, 16); // RT_VERSION
    QVERIFY2(version, "quilmet.exe has no version resource");
    QCOMPARE(versionString(*version, u"LegalCopyright"_s), u"Copyright © 2026 Quilmet developers"_s);
    QCOMPARE(versionString(*version, u"OriginalFilename"_s), u"quilmet.exe"_s);
}

void WindowsReleaseTest::iconHoldsTheSizesExplorerDraws()
{
    const std::optional<QByteArray> group = resource(m_exe, 14); // RT_GROUP_ICON
    QVERIFY2(group, "quilmet.exe has no icon");
    // The group's header, then an entry of 14 bytes for each size: its width first (0 for 256).
    QList<int> widths;
    for (quint32 i = 0; i < number(*group, 4, 2); ++i)
        widths.append(int(number(*group, 6 + 14 * i, 1)));
    QCOMPARE(widths, (QList<int>{16, 24, 32, 48, 64, 0}));
}

void WindowsReleaseTest::programTakesLittleMoreThanQtItself()
{
    // Both stripped, as the zip holds the program.
    const QString minimal = m_temp.filePath(u"minimalwidgets.exe"_s);
    const auto [stripped, errors] = run(m_temp.path(), u"x86_64-w64-mingw32-strip"_s,
                                        {u"-o"_s, minimal, m_build + u"/tests/windows/minimalwidgets.exe"_s});
    QVERIFY2(stripped == 0, qPrintable(errors));
    const qint64 program = QFileInfo(m_unpacked + u"/quilmet.exe"_s).size();
    const qint64 qt = QFileInfo(minimal).size();
    qInfo("quilmet.exe %lld bytes, the smallest Qt Widgets program %lld bytes: %.4f times", program, qt,
          double(program) / double(qt));
    // The program's own code, texts and pictures, and Qt's Japanese texts, are small beside Qt.
    QVERIFY(program * 100 <= qt * 102);
}

void WindowsReleaseTest::textsAreForNotepad_data()
{
    QTest::addColumn<QString>("path");
    QDirIterator it(m_unpacked, {u"*.txt"_s}, QDir::Files, QDirIterator::Subdirectories);
    int texts = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        QTest::newRow(qPrintable(QDir(m_unpacked).relativeFilePath(path))) << path;
        ++texts;
    }
    // The two notes, the program's licence, Qt's, the third-party notices and their index, MinGW-w64's.
    QVERIFY(texts > 10);
}

void WindowsReleaseTest::textsAreForNotepad()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    QVERIFY2(bytes.startsWith("\xef\xbb\xbf"), "no byte order mark");
    QVERIFY2(!bytes.sliced(3).contains("\xef\xbb\xbf"), "a second byte order mark");
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes.sliced(3));
    QVERIFY2(!utf8.hasError(), "not UTF-8");
    QVERIFY(text.endsWith(u"\r\n"_s));
    // Every line ends in CR LF, and no CR stands alone.
    const QString lineEnds = QString(text).remove(u"\r\n"_s);
    QVERIFY2(!lineEnds.contains(u'\n'), "a line ends in LF alone");
    QVERIFY2(!lineEnds.contains(u'\r'), "a CR stands alone");
}

void WindowsReleaseTest::noticesAreThoseOfTheLinkedCode_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("held"); // a text of its notice; empty: it must not be there
    // Made from its style sheet outside Qt's src/, into code that qbrush.cpp includes.
    QTest::newRow("WebGradients") << u"webgradients"_s << u"itmeo"_s;
    QTest::newRow("zlib") << u"zlib"_s << u"Jean-loup Gailly"_s;
    QTest::newRow("libpng") << u"libpng"_s << u"libpng"_s;
    QTest::newRow("FreeType") << u"freetype"_s << u"FreeType"_s;
    QTest::newRow("HarfBuzz") << u"harfbuzz-ng"_s << u"HarfBuzz"_s;
    QTest::newRow("PCRE2") << u"pcre2"_s << u"PCRE2"_s;
    // Files, not code: Qt's PDF writer's colour profile, and Qt's texts of a Debian package.
    QTest::newRow("the sRGB colour profile")
        << u"icc-sRGB-color-profile"_s << u"International Color Consortium"_s;
    QTest::newRow("Qt's Japanese translations")
        << u"qt6-translations-l10n"_s << u"Upstream-Name: qttranslations"_s;
    // Qt's test framework's own code and its build scripts' are not in the program, nor the image
    // format plugins it leaves out.
    QTest::newRow("libjpeg, of the jpeg plugin") << u"libjpeg"_s << QString();
    QTest::newRow("Catch2, of Qt's self-tests") << u"catch2"_s << QString();
    QTest::newRow("a CMake module") << u"extra-cmake-modules"_s << QString();
}

void WindowsReleaseTest::noticesAreThoseOfTheLinkedCode()
{
    QFETCH(QString, id);
    QFETCH(QString, held);
    const QString folder = m_unpacked + u"/licenses/third-party/"_s;
    QFile notice(folder + id + u".txt"_s);
    QFile index(folder + u"index.txt"_s);
    QVERIFY(index.open(QIODevice::ReadOnly));
    const bool listed = QString::fromUtf8(index.readAll()).contains(u'\n' + id + u".txt:"_s);

    if (held.isEmpty()) {
        QVERIFY(!notice.exists());
        QVERIFY(!listed);
        return;
    }
    QVERIFY2(notice.open(QIODevice::ReadOnly), qPrintable(notice.fileName()));
    QVERIFY(QString::fromUtf8(notice.readAll()).contains(held));
    QVERIFY(listed);
}

void WindowsReleaseTest::notesNameEverySourcePackage_data()
{
    QTest::addColumn<QString>("package"); // a binary package of which quilmet.exe holds a part
    // The static Qt's, as its build takes it; the compiler's runtime, which the link map names; and
    // the packages whose files the notices name.
    QStringList packages{u"qt6-base-dev"_s};
    QFile map(m_build + u"/app/quilmet.map"_s);
    QVERIFY(map.open(QIODevice::ReadOnly));
    const QRegularExpression archive(u"/usr/[^\\s()]+\\.(?:a|o)(?=[\\s(]|$)"_s,
                                     QRegularExpression::MultilineOption);
    QStringList paths;
    for (const QRegularExpressionMatch& match : archive.globalMatch(QString::fromUtf8(map.readAll())))
        paths.append(QFileInfo(match.captured()).canonicalFilePath());
    paths.removeDuplicates();
    paths.removeAll(QString());
    QString owners;
    const auto [status, errors] = run(m_temp.path(), u"dpkg-query"_s, QStringList{u"-S"_s} + paths, &owners);
    QVERIFY2(status == 0, qPrintable(errors));
    for (const QString& line : owners.split(u'\n', Qt::SkipEmptyParts))
        packages.append(line.section(u':', 0, 0));
    QFile index(m_unpacked + u"/licenses/third-party/index.txt"_s);
    QVERIFY(index.open(QIODevice::ReadOnly));
    const QRegularExpression debian(u"of Debian's (\\S+) \\("_s);
    for (const QRegularExpressionMatch& match : debian.globalMatch(QString::fromUtf8(index.readAll())))
        packages.append(match.captured(1));
    packages.removeDuplicates();
    for (const QString& package : packages)
        QTest::newRow(qPrintable(package)) << package;
}

void WindowsReleaseTest::notesNameEverySourcePackage()
{
    QFETCH(QString, package);
    QString source;
    const auto [status, errors] =
        run(m_temp.path(), u"dpkg-query"_s, {u"-W"_s, u"-f=${source:Package} ${source:Version}"_s, package},
            &source);
    QVERIFY2(status == 0, qPrintable(errors));
    for (const QString& name : {u"README.txt"_s, u"はじめに.txt"_s}) {
        QFile note(m_unpacked + u'/' + name);
        QVERIFY(note.open(QIODevice::ReadOnly));
        // The name and the version, which the notes may set apart by more than one space.
        const QString text = QString::fromUtf8(note.readAll()).simplified();
        QVERIFY2(text.contains(source), qPrintable(name + u" does not name "_s + source));
    }
}

void WindowsReleaseTest::userNoteNamesTheReadmesSection()
{
    QFile note(m_unpacked + u"/はじめに.txt"_s);
    QFile readme(m_unpacked + u"/README.txt"_s);
    QVERIFY(note.open(QIODevice::ReadOnly) && readme.open(QIODevice::ReadOnly));
    const QString noteText = QString::fromUtf8(note.readAll());
    const QStringList readmeLines = QString::fromUtf8(readme.readAll()).split(u"\r\n"_s);

    const QRegularExpression named(u"README\\.txt の「([^」]+)」"_s);
    QRegularExpressionMatchIterator it = named.globalMatch(noteText);
    QVERIFY(it.hasNext());
    while (it.hasNext()) {
        const QString section = it.next().captured(1);
        QVERIFY2(readmeLines.contains(section), qPrintable(section));
    }
}

void WindowsReleaseTest::changedWorkTreeGivesNoZip_data()
{
    QTest::addColumn<QString>("change"); // a shell command run in the clone
    QTest::newRow("a tracked file changed") << u"echo more >>packaging/windows/readme.txt"_s;
    QTest::newRow("a change staged") << u"echo more >>README.md && git add README.md"_s;
    QTest::newRow("a tracked file deleted") << u"rm packaging/windows/hajimeni.txt"_s;
    QTest::newRow("a new file") << u"echo '// new' >ui/extra.cpp"_s;
}

void WindowsReleaseTest::changedWorkTreeGivesNoZip()
{
    QFETCH(QString, change);
    const QString tree = cloneOfTheCommit(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
    QVERIFY(!tree.isEmpty());
    const auto [changed, changeErrors] = run(tree, u"bash"_s, {u"-c"_s, change});
    QVERIFY2(changed == 0, qPrintable(changeErrors));
    const QString output = tree + u"-zip"_s;
    QVERIFY(QDir().mkpath(output));

    const auto [status, errors] = makeZip(tree, output);

    QVERIFY(status != 0);
    QVERIFY2(errors.contains(u"the work tree differs from HEAD"_s), qPrintable(errors));
    QCOMPARE(QDir(output).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

QTEST_GUILESS_MAIN(WindowsReleaseTest)
#include "tst_windowsrelease.moc"
