// SPDX-License-Identifier: GPL-3.0-or-later
// Loading a state file: the forms it accepts, the faults it refuses, and how little it reads.
#include "filetesting.h"
#include "system/boundedread.h"
#include "system/systemerror.h"
#include "watchdog.h"

#include <cerrno>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

using namespace quilmet;
using namespace quilmet::testing;
using namespace Qt::StringLiterals;

namespace {

// Returns the counts as text, perLine values to a line, separated by commas.
QByteArray stateText(const CountTable& counts, int perLine, const QByteArray& lineEnd)
{
    // The last cell gets a line end whatever perLine is, so the text ends with one; callers that
    // want none chop it off. With perLine 9, a line end follows the values at indexes 8, 17 and so
    // on; with perLine 153, just the last. perLine must not be 0, as it divides.
    QByteArray text;
    for (int i = 0; i < cellCount; ++i) {
        text += QByteArray::number(counts[i]);
        text += (i + 1) % perLine == 0 || i + 1 == cellCount ? lineEnd : QByteArray(",");
    }
    return text;
}

// Returns count lines of the same text, each ended by CR LF, with lines counted from 1 replaced.
QByteArray fileOfLines(int count, const QByteArray& text, const QList<std::pair<int, QByteArray>>& changes)
{
    return crlfLines(withLines(QList<QByteArray>(count, text), changes));
}

// Returns the file of 153 zeros, with lines counted from 1 replaced.
QByteArray zeroFileWith(const QList<std::pair<int, QByteArray>>& changes)
{
    return fileOfLines(cellCount, "0", changes);
}

// One line of the comma form. 17 such lines, one per category, make the 153 values of a whole
// file.
const QByteArray nineZeros = "0,0,0,0,0,0,0,0,0";

// Returns bytes from a seeded generator, so that a failure comes again on the next run; with
// oneLine, none of them ends a value.
QByteArray randomBytes(quint32 seed, qsizetype size, bool oneLine)
{
    QRandomGenerator random(seed);
    QByteArray bytes;
    while (bytes.size() < size) {
        const char byte = static_cast<char>(random.bounded(256));
        // A byte that is turned down is not counted, and the loop draws another, so the result has
        // the full size in both modes.
        if (!oneLine || (byte != '\r' && byte != '\n' && byte != ','))
            bytes.append(byte);
    }
    return bytes;
}

// Returns the reason of a refused file, or that the file was accepted, for a test's message.
QByteArray outcome(const std::variant<CountTable, FileError>& parsed)
{
    const auto* error = std::get_if<FileError>(&parsed);
    return error ? error->reason.toUtf8() : QByteArray("accepted");
}

#ifdef Q_OS_WIN
// Returns the name of the named pipe the test makes, unique to the process.
QString windowsPipe()
{
    // The data slot and the test both call this and must get the same name, which holds because
    // they run in one process.
    return u"//./pipe/quilmet-test-%1"_s.arg(GetCurrentProcessId());
}
#endif

} // namespace

// The parser is tested on bytes alone first, then through files on the disk with readStateFile(),
// which also changes the program's tally. Those later tests compare the tally with the counts set
// by init() to show whether a load touched it.
class StateFileReadTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void acceptedFormGivesAllCounts_data();
    void acceptedFormGivesAllCounts();
    void faultIsNamedAtItsPlace_data();
    void faultIsNamedAtItsPlace();
    void randomBytesAreRefused_data();
    void randomBytesAreRefused();
    void longInputIsDecidedWithinTheReadSize_data();
    void longInputIsDecidedWithinTheReadSize();
    void refusedFileChangesNoCount_data();
    void refusedFileChangesNoCount();
    void whatIsNotAFileIsRefused_data();
    void whatIsNotAFileIsRefused();
    void gigabyteFileIsReadOnlyToTheReadSize();
    void writeThenReadGivesTheSameTable_data();
    void writeThenReadGivesTheSameTable();

private:
    // Writes bytes to a file in the test's directory and returns its path.
    QString fileHolding(const QByteArray& bytes);

    // Optional so that init() can replace the directory between tests; the old one is deleted with
    // its files when the new one takes its place.
    std::optional<QTemporaryDir> m_dir;
};

// Runs before each test and each data row, so no file and no count is carried over from the row
// before. The tally starts from distinctCounts(), against which a refused load is checked.
void StateFileReadTest::init()
{
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
    setTally(distinctCounts());
}

QString StateFileReadTest::fileHolding(const QByteArray& bytes)
{
    const QString path = m_dir->filePath(u"state"_s);
    // QVERIFY cannot be used here, as it returns without a value from a function that must return
    // a path. qFatal ends the whole run instead.
    if (!writeFile(path, bytes))
        qFatal("cannot write the test's state file");
    return path;
}

void StateFileReadTest::acceptedFormGivesAllCounts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<CountTable>("expected");

    CountTable counts{};
    // The counts fall from 1000 to -976 in steps of 13, so no two are equal and both signs occur;
    // a value lost or moved shows. Cells 40 and 41 are then set to the ends of the range.
    for (int i = 0; i < cellCount; ++i)
        counts[i] = static_cast<std::int16_t>(1000 - 13 * i);
    counts[40] = -32768;
    counts[41] = 32767;
    const QByteArray written = stateText(counts, 1, "\r\n");

    QTest::newRow("as written: 153 lines, CR LF") << written << counts;
    // Values are counted across lines, so the number on each line is free: 17 * 9 = 153 here, and
    // 153 on a single line in the next row.
    QTest::newRow("17 lines of 9 values separated by commas") << stateText(counts, 9, "\r\n") << counts;
    QTest::newRow("one line of 153 values") << stateText(counts, cellCount, "\r\n") << counts;
    QTest::newRow("LF line ends") << stateText(counts, 1, "\n") << counts;
    QTest::newRow("CR line ends") << stateText(counts, 1, "\r") << counts;
    QTest::newRow("CR line ends in the comma form") << stateText(counts, 9, "\r") << counts;
    QTest::newRow("last value without its line end") << written.chopped(2) << counts;
    QTest::newRow("lines after the 153rd value are not read") << written + "+1\r\n\r\n\"x\"\r\n" << counts;
    // Chopping the last CR LF puts the bad text on the 17th line itself, right after the 153rd
    // value. "+1" and an empty value would be refused earlier in the file.
    QTest::newRow("the rest of the 153rd value's line is not read")
        << stateText(counts, 9, "\r\n").chopped(2) + ",+1,,x\r\n"
        << counts;
    // The limit on a value's length counts its blanks: 60 + 1 = 61 and 62 + 1 = 63 bytes are both
    // within 64.
    QTest::newRow("values padded with blanks to 61 and 63 bytes")
        << fileOfLines(cellCount, QByteArray(60, ' ') + "0", {{1, QByteArray(62, ' ') + "0"}})
        << CountTable{};
    QTest::newRow("end-of-file character after the last line") << written + "\x1A" << counts;

    CountTable blanks{};
    blanks[0] = -5;
    blanks[1] = 7;
    blanks[2] = 12;
    // The third value is exactly at the limit, 61 blanks and three digits making 64 bytes. It
    // reads as 12.
    QTest::newRow("spaces and tabs around values")
        << zeroFileWith({{1, " \t-5\t "}, {2, "  7"}, {3, QByteArray(61, ' ') + "012"}}) << blanks;
    // A leading zero does not make a number octal: "-0012" is -12. "-0" gives 0, so the fourth
    // cell keeps the zero it has in the expected table.
    QTest::newRow("leading zeros and minus zero")
        << zeroFileWith({{1, "-05"}, {2, "0007"}, {3, "-0012"}, {4, "-0"}}) << [] {
               CountTable zeros{};
               zeros[0] = -5;
               zeros[1] = 7;
               zeros[2] = -12;
               return zeros;
           }();
}

void StateFileReadTest::acceptedFormGivesAllCounts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(CountTable, expected);

    const std::variant<CountTable, FileError> parsed = parseStateFile(bytes);

    // Shows the parser's reason when a form is refused. It must precede std::get, which throws if
    // the variant holds an error.
    QVERIFY2(std::holds_alternative<CountTable>(parsed), outcome(parsed).constData());
    QCOMPARE(std::get<CountTable>(parsed), expected);
}

// Lines and values on a line are both counted from 1. Each row has its fault at a known place, so
// a right reason at the wrong place fails too.
void StateFileReadTest::faultIsNamedAtItsPlace_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("valueOnLine");
    QTest::addColumn<QString>("reason");

    const QString endsEarly = FileFault::endsEarly.toString();
    const QString empty = FileFault::emptyValue.toString();
    const QString notANumber = FileFault::notANumber.toString();
    const QString outOfRange = FileFault::outOfRange.toString();
    const QString tooLong = FileFault::valueTooLong.toString();
    const QByteArray zeroFile = zeroFileWith({});

    QTest::newRow("empty file") << QByteArray() << 1 << 1 << endsEarly;
    QTest::newRow("152 lines") << zeroFile.chopped(3) << 153 << 1 << endsEarly;
    QTest::newRow("152 lines and one of blanks") << zeroFile.chopped(3) + " \t " << 153 << 1 << endsEarly;
    QTest::newRow("151 lines, the last without its line end") << zeroFile.chopped(8) << 152 << 1 << endsEarly;
    QTest::newRow("comma form one value short")
        << fileOfLines(categoryCount, nineZeros, {{17, "0,0,0,0,0,0,0,0"}}) << 18 << 1 << endsEarly;

    QTest::newRow("empty line") << zeroFileWith({{40, ""}}) << 40 << 1 << empty;
    QTest::newRow("empty value between commas") << zeroFileWith({{3, "0,,0"}}) << 3 << 2 << empty;
    QTest::newRow("line of blanks") << zeroFileWith({{7, " \t "}}) << 7 << 1 << empty;
    // A comma announces another value, so the empty one after it is the second on the line.
    QTest::newRow("comma after the last value of a line") << zeroFileWith({{9, "0,"}}) << 9 << 2 << empty;

    QTest::newRow("quoted value") << zeroFileWith({{2, "\"5\""}}) << 2 << 1 << notANumber;
    QTest::newRow("plus sign") << zeroFileWith({{9, "+1"}}) << 9 << 1 << notANumber;
    QTest::newRow("full-width digit") << zeroFileWith({{12, "\x82\x50"}}) << 12 << 1 << notANumber;
    QTest::newRow("full-width digits") << zeroFileWith({{7, "\x82\x50\x82\x51"}}) << 7 << 1 << notANumber;
    QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + zeroFile << 1 << 1 << notANumber;
    QStringEncoder utf16(QStringEncoder::Utf16LE);
    // Taken as single bytes, the first value is "0" followed by a NUL, which is no number. The NUL
    // is the second byte of the file, so this is not taken for an unfinished save.
    QTest::newRow("UTF-16LE") << QByteArray(utf16.encode(QString::fromLatin1(zeroFile))) << 1 << 1
                              << notANumber;
    QTest::newRow("byte that is no code page 932 character")
        << zeroFileWith({{5, "\x80"}}) << 5 << 1 << notANumber;
    // The length is given because a plain literal would end at the NUL. Away from the first byte
    // of the file, a NUL is just a bad character in a value.
    QTest::newRow("NUL byte") << zeroFileWith({{6, QByteArray("1\0", 2)}}) << 6 << 1 << notANumber;
    // The same byte is accepted after the 153rd value, where nothing more is read; here it stands
    // where a value is due.
    QTest::newRow("end-of-file character inside") << zeroFileWith({{10, "\x1A"}}) << 10 << 1 << notANumber;
    QTest::newRow("decimal point") << zeroFileWith({{20, "1.5"}}) << 20 << 1 << notANumber;
    QTest::newRow("exponent") << zeroFileWith({{21, "1e3"}}) << 21 << 1 << notANumber;
    QTest::newRow("hexadecimal") << zeroFileWith({{22, "0x10"}}) << 22 << 1 << notANumber;
    QTest::newRow("blank between digits") << zeroFileWith({{23, "1 2"}}) << 23 << 1 << notANumber;
    QTest::newRow("minus sign alone") << zeroFileWith({{24, "-"}}) << 24 << 1 << notANumber;
    QTest::newRow("blank after the minus sign") << zeroFileWith({{25, "- 1"}}) << 25 << 1 << notANumber;
    QTest::newRow("two minus signs") << zeroFileWith({{26, "--1"}}) << 26 << 1 << notANumber;
    QTest::newRow("minus sign after the digits") << zeroFileWith({{27, "1-"}}) << 27 << 1 << notANumber;
    QTest::newRow("bad value in the comma form")
        << fileOfLines(categoryCount, nineZeros, {{3, "0,0,0,x,0,0,0,0,0"}}) << 3 << 4 << notANumber;
    // The last value is checked as strictly as the others, although whatever follows it is
    // ignored.
    QTest::newRow("bad 153rd value") << zeroFileWith({{153, "z"}}) << 153 << 1 << notANumber;
    QTest::newRow("bad 153rd value without line end") << zeroFile.chopped(3) + "5z" << 153 << 1 << notANumber;

    // One step past each end of the 16-bit range; the ends themselves, 32767 and -32768, are
    // accepted above.
    QTest::newRow("just above the highest") << zeroFileWith({{30, "32768"}}) << 30 << 1 << outOfRange;
    QTest::newRow("just below the lowest") << zeroFileWith({{31, "-32769"}}) << 31 << 1 << outOfRange;
    QTest::newRow("32768 on line 100") << zeroFileWith({{100, "32768"}}) << 100 << 1 << outOfRange;
    QTest::newRow("-32769 second on line 5") << zeroFileWith({{5, "1,-32769"}}) << 5 << 2 << outOfRange;
    // Twenty digits overflow even a 64-bit integer, yet the answer must be that the number is out
    // of range, not that it is no number.
    QTest::newRow("far beyond the range")
        << zeroFileWith({{32, "99999999999999999999"}}) << 32 << 1 << outOfRange;

    // 62 blanks and three digits make 65 bytes, one over the limit, so the value is refused
    // although 12 is well in range.
    QTest::newRow("value with blanks over 64 bytes")
        << zeroFileWith({{33, QByteArray(62, ' ') + "012"}}) << 33 << 1 << tooLong;

    // The writer's write over a file puts a NUL in its first byte until the rest is on the disk:
    // such a file is a save that did not finish, at no line of its own.
    const QString unfinished = FileFault::unfinishedSave.toString();
    QTest::newRow("whole table after a NUL first byte") << '\0' + zeroFile.sliced(1) << 0 << 0 << unfinished;
    // The added NUL bytes stand for what a longer file leaves behind a shorter one. The first byte
    // alone decides, so the reason stays the same.
    QTest::newRow("NUL first byte over an older, shorter table")
        << '\0' + zeroFile.sliced(1) + QByteArray(300, '\0') << 0 << 0 << unfinished;
    QTest::newRow("NUL alone") << QByteArray(1, '\0') << 0 << 0 << unfinished;
}

void StateFileReadTest::faultIsNamedAtItsPlace()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, line);
    QFETCH(int, valueOnLine);
    QFETCH(QString, reason);

    const std::variant<CountTable, FileError> parsed = parseStateFile(bytes);

    QVERIFY(std::holds_alternative<FileError>(parsed));
    const FileError& error = std::get<FileError>(parsed);
    // The parser is given bytes and knows no file, so the path is empty here; errors from
    // readStateFile() carry it.
    QCOMPARE(error.path, QString());
    QCOMPARE(error.reason, reason);
    QCOMPARE(error.line, line);
    QCOMPARE(error.valueOnLine, valueOnLine);
}

void StateFileReadTest::randomBytesAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("oneLine");

    for (const quint32 seed : {1u, 2u, 3u}) {
        QTest::addRow("random bytes, seed %u", seed) << randomBytes(seed, 4096, false) << false;
        QTest::addRow("random bytes without a line end, seed %u", seed)
            << randomBytes(seed, 4096, true) << true;
    }
}

void StateFileReadTest::randomBytesAreRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, oneLine);

    const std::variant<CountTable, FileError> parsed = parseStateFile(bytes);

    // The place is any on many lines, the first value on one; the reason is any, but one.
    QVERIFY(std::holds_alternative<FileError>(parsed));
    const FileError& error = std::get<FileError>(parsed);
    QVERIFY(!error.reason.isEmpty());
    QVERIFY2(error.line >= 1 && error.valueOnLine >= 1,
             qPrintable(u"%1, %2"_s.arg(error.line).arg(error.valueOnLine)));
    if (oneLine) {
        QCOMPARE(error.line, 1);
        QCOMPARE(error.valueOnLine, 1);
    }
}

// An empty reason marks a pattern that must be accepted, with -1 in every cell; the others must be
// refused at the first value.
void StateFileReadTest::longInputIsDecidedWithinTheReadSize_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QString>("reason");

    QTest::newRow("good lines for ever") << QByteArray("-1\r\n") << QString();
    QTest::newRow("good values on one endless line") << QByteArray("-1,") << QString();
    // The longest file of 153 accepted values: 62 blanks and "-1" are 64 bytes, 66 with CR LF. The
    // last value ends at byte 152 * 66 + 64 = 10096, so the row passes only if the read size
    // reaches that far.
    QTest::newRow("values of 64 bytes with CR LF") << QByteArray(62, ' ') + "-1\r\n" << QString();
    // Zeros stay in range however many there are, so their length is the fault. A run of ones
    // leaves the range after a few digits, and that is the reason given in the next row.
    QTest::newRow("zeros without a line end") << QByteArray("0") << FileFault::valueTooLong.toString();
    QTest::newRow("ones without a line end") << QByteArray("1") << FileFault::outOfRange.toString();
    QTest::newRow("blanks without a line end") << QByteArray(" ") << FileFault::valueTooLong.toString();
}

void StateFileReadTest::longInputIsDecidedWithinTheReadSize()
{
    QFETCH(QByteArray, pattern);
    QFETCH(QString, reason);
    // Three read sizes, less at most a part of one pattern, so the cut below falls well inside the
    // data and may split a value.
    const QByteArray bytes = pattern.repeated(3 * stateFileReadSize / pattern.size());
    const std::variant<CountTable, FileError> whole = parseStateFile(bytes);

    // What a load reads of the file decides it as the whole file does.
    const std::variant<CountTable, FileError> start = parseStateFile(bytes.first(stateFileReadSize));

    if (reason.isEmpty()) {
        QVERIFY2(std::holds_alternative<CountTable>(whole), outcome(whole).constData());
        QVERIFY2(std::holds_alternative<CountTable>(start), outcome(start).constData());
        CountTable minusOnes;
        minusOnes.fill(-1);
        QCOMPARE(std::get<CountTable>(whole), minusOnes);
        QCOMPARE(std::get<CountTable>(start), minusOnes);
    } else {
        // Pointers let one loop check both results without copying the variants.
        for (const auto* parsed : {&whole, &start}) {
            QVERIFY(std::holds_alternative<FileError>(*parsed));
            QCOMPARE(std::get<FileError>(*parsed).reason, reason);
            QCOMPARE(std::get<FileError>(*parsed).line, 1);
            QCOMPARE(std::get<FileError>(*parsed).valueOnLine, 1);
        }
    }
}

void StateFileReadTest::refusedFileChangesNoCount_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("reason");

    // Faults found after all but the last value is taken: the load must still take none.
    const QByteArray zeroFile = zeroFileWith({});
    // 152 good values come before the fault. A load that stored values as it parsed them would
    // have changed the tally by then.
    QTest::newRow("bad 153rd value") << zeroFileWith({{153, "z"}}) << 153 << FileFault::notANumber.toString();
    QTest::newRow("152 lines") << zeroFile.chopped(3) << 153 << FileFault::endsEarly.toString();
}

void StateFileReadTest::refusedFileChangesNoCount()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, line);
    QFETCH(QString, reason);
    const QString path = fileHolding(bytes);

    const std::optional<FileError> error = readStateFile(nativeName(path));

    QVERIFY(error);
    // The load is given the native form of the name, but the error must carry the path as the test
    // wrote it.
    QCOMPARE(error->path, path);
    QCOMPARE(error->reason, reason);
    QCOMPARE(error->line, line);
    QCOMPARE(error->valueOnLine, 1);
    // The tally must still hold what init() put there, in the counts and in the current category.
    QCOMPARE(Module1::tally().counts(), distinctCounts());
    QCOMPARE(Module1::tally().currentCategory(), testCategory);
}

void StateFileReadTest::whatIsNotAFileIsRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");

    // The system's own reason where there is no file; the program's where the file is no file.
#ifdef Q_OS_WIN
    const QString noFile = windowsErrorReason(ERROR_FILE_NOT_FOUND);
#else
    const QString noFile = systemErrorReason(ENOENT);
#endif
    const QString notAFile = FileFault::notAFile.toString();
    // A name inside the test's directory, or an absolute path.
    QTest::newRow("no file at the path") << u"missing"_s << noFile;
    QTest::newRow("empty path") << QString() << noFile;
    QTest::newRow("directory") << u"directory"_s << notAFile;
    // The trailing separator must not turn the answer into the system's own error: the path still
    // leads to a directory.
    QTest::newRow("path ending in the separator, no name") << u"directory/"_s << notAFile;
#ifdef Q_OS_WIN
    QTest::newRow("named pipe, which would wait for a writer") << windowsPipe() << notAFile;
    QTest::newRow("device") << u"//./NUL"_s << notAFile;
#else
    QTest::newRow("named pipe, which would wait for a writer") << u"pipe"_s << notAFile;
    // Reading this device gives zero bytes without end, so it has to be refused for what it is and
    // not by reaching an end of file.
    QTest::newRow("device") << u"/dev/zero"_s << notAFile;
#endif
}

void StateFileReadTest::whatIsNotAFileIsRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    // Made for every row, though just two rows use it; the directory from init() is fresh, so
    // mkdir finds no older one.
    QVERIFY(QDir(m_dir->path()).mkdir(u"directory"_s));
#ifdef Q_OS_WIN
    // A pipe with no writer; a client's open of it never waits.
    const HANDLE pipe =
        CreateNamedPipeW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(windowsPipe()).utf16()),
                         PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    QVERIFY(pipe != INVALID_HANDLE_VALUE);
    // Closes the pipe on every way out, including the early return of a failed check.
    const auto closePipe = qScopeGuard([&] { CloseHandle(pipe); });
#else
    const QString pipe = m_dir->filePath(u"pipe"_s);
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // Opening a named pipe to read blocks until some process opens it to write. The watch has to
    // be in place before the load starts, or a load that waits would hang the test run.
    Watchdog watch(openWritingEnd(pipe));
#endif
    // Absolute names and the empty one are passed on unchanged; put behind the test's directory,
    // they would no longer name the device, the pipe or an empty path.
    const QString path = name.isEmpty() || name.startsWith(u'/') ? name : m_dir->filePath(name);

    const std::optional<FileError> error = readStateFile(nativeName(path));

#ifndef Q_OS_WIN
    // Comes before the checks of the error, so that a load that waited is reported as that and not
    // as a wrong reason.
    QVERIFY2(!watch.stop(), "the load waited in the open of a named pipe for a writer");
#endif
    QVERIFY(error);
    QCOMPARE(error->path, path);
    QCOMPARE(error->reason, reason);
    QCOMPARE(error->line, 0);
    QCOMPARE(Module1::tally().counts(), distinctCounts());
}

void StateFileReadTest::gigabyteFileIsReadOnlyToTheReadSize()
{
    // Digits all the way, sparse after the first mebibyte: no line end in reach.
    const QString path = m_dir->filePath(u"huge"_s);
    const QByteArray digits(1 << 20, '1');
    QVERIFY(writeFile(path, digits));
    // Growing the file fills it with zero bytes that most file systems do not store. The cast
    // comes before the shift so that the size is computed in 64 bits.
    QVERIFY(QFile::resize(path, qint64(1) << 30));

    // Checks the bounded read by itself: it must return exactly the first stateFileReadSize bytes,
    // all ones. The load after it shows that this start is enough to decide the file.
    const std::variant<QByteArray, FileError> read = readFileStart(nativeName(path), stateFileReadSize);
    const std::optional<FileError> error = readStateFile(nativeName(path));

    QVERIFY(std::holds_alternative<QByteArray>(read));
    QCOMPARE(std::get<QByteArray>(read), digits.first(stateFileReadSize));
    QVERIFY(error);
    QCOMPARE(error->path, path);
    QCOMPARE(error->reason, FileFault::outOfRange.toString());
    QCOMPARE(error->line, 1);
    QCOMPARE(error->valueOnLine, 1);
    QCOMPARE(Module1::tally().counts(), distinctCounts());
}

void StateFileReadTest::writeThenReadGivesTheSameTable_data()
{
    QTest::addColumn<CountTable>("counts");

    for (const quint32 seed : {1u, 2u, 3u, 4u, 5u}) {
        QRandomGenerator random(seed);
        CountTable counts;
        for (std::int16_t& count : counts)
            count = static_cast<std::int16_t>(random.bounded(-32768, 32768));
        QTest::addRow("random table %u", seed) << counts;
    }
    CountTable lowest;
    lowest.fill(-32768);
    CountTable highest;
    highest.fill(32767);
    QTest::newRow("all lowest") << lowest;
    QTest::newRow("all highest") << highest;
    QTest::newRow("all zero") << CountTable{};
}

void StateFileReadTest::writeThenReadGivesTheSameTable()
{
    QFETCH(CountTable, counts);
    const QString path = m_dir->filePath(u"state"_s);
    setTally(counts);
    QVERIFY(!writeStateFile(nativeName(path)));
    // Without this the tally would still hold the written counts, and a load that did nothing
    // would pass.
    setTally(distinctCounts());

    const std::optional<FileError> error = readStateFile(nativeName(path));

    QVERIFY(!error);
    QCOMPARE(Module1::tally().counts(), counts);
    // The file holds counts alone, so loading it must leave the current category as it was.
    QCOMPARE(Module1::tally().currentCategory(), testCategory);
}

// No application object is created, so code tested here must not need an event loop.
QTEST_APPLESS_MAIN(StateFileReadTest)
#include "tst_statefileread.moc"
