// Loads that fail: files that vanish, can't be read, aren't files or don't hold a state file.
#include "dialogundertest.h"
#include "files/countfiles.h"

#include <cerrno>
#include <functional>
#include <grp.h>
#include <memory>
#include <QApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace quilmet;
using namespace quilmet::testing;

namespace {

// Set in the environment of a child that runs a test as an unprivileged user.
constexpr char asNobody[] = "QUILMET_FAULTS_AS_NOBODY";
constexpr uid_t nobody = 65534;

// How a file fails to be read.
enum class Unreadable { Vanishes, WithoutPermission, Fifo, Device };

// Returns bytes from a seeded generator, so that a failure comes again on the next run; with
// oneLine, none of them ends a value.
QByteArray randomBytes(quint32 seed, qsizetype size, bool oneLine)
{
    QRandomGenerator random(seed);
    QByteArray bytes;
    while (bytes.size() < size) {
        const char byte = static_cast<char>(random.bounded(256));
        if (!oneLine || (byte != '\r' && byte != '\n' && byte != ','))
            bytes.append(byte);
    }
    return bytes;
}

// Returns the state file of a table of zeros with one line's text replaced, counted from 1.
QByteArray withLine(int line, const QByteArray& text)
{
    QList<QByteArray> lines = stateFileBytes(CountTable{})->split('\n');
    lines[line - 1] = text + '\r';
    return lines.join('\n');
}

// Writes a file of size bytes that repeat a pattern; returns whether all of it was written.
bool createRepeated(const QString& path, const QByteArray& pattern, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block = pattern.repeated(qMax<qsizetype>(1, (1 << 20) / pattern.size()));
    for (qint64 left = size; left > 0; left -= block.size()) {
        if (file.write(block.first(qMin<qint64>(left, block.size()))) < 0)
            return false;
    }
    return file.size() == size;
}

} // namespace

class LoadFaultTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void unreadableFileIsReported_data();
    void unreadableFileIsReported();
    void malformedFileIsRejectedAtItsLine_data();
    void malformedFileIsRejectedAtItsLine();

private:
    // Runs one row of a test again in a child process as the user nobody, for whom file
    // permissions hold; root reads any file.
    void runAsNobody(const char* function);
    // Opens the load dialog on directory, selects name and presses open; returns the path.
    QString loadThroughDialog(const QString& directory, const QString& name,
                              const std::function<void()>& beforeOpen = {});
    // Checks the one message of a failed load and that the load left all as it was.
    void expectFailure(const QString& path, const QString& reason);

    QTemporaryDir* m_temp = nullptr;
    QString m_dir;
    MessageBoxAnswerer* m_answerer = nullptr;
    std::unique_ptr<DialogUnderTest> m_dialog;
};

void LoadFaultTest::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
    if (qEnvironmentVariableIsSet(asNobody)) {
        QVERIFY(::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0);
        QCOMPARE(::geteuid(), nobody);
    }
}

void LoadFaultTest::init()
{
    m_temp = new QTemporaryDir;
    QVERIFY(m_temp->isValid());
    m_dir = QFileInfo(m_temp->path()).canonicalFilePath();
    Module1::tally().replaceCounts(distinctCounts());
    m_answerer = new MessageBoxAnswerer;
}

void LoadFaultTest::cleanup()
{
    m_dialog.reset();
    delete m_answerer;
    delete m_temp;
}

void LoadFaultTest::runAsNobody(const char* function)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(asNobody), u"1"_s);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QString row = QString::fromLatin1(function) + u':' + QString::fromUtf8(QTest::currentDataTag());
    child.start(QCoreApplication::applicationFilePath(), {row});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    // A child that found no such row would pass without testing anything.
    QVERIFY2(output.contains("PASS   : LoadFaultTest::" + QByteArray(function)), output.constData());
}

QString LoadFaultTest::loadThroughDialog(const QString& directory, const QString& name,
                                         const std::function<void()>& beforeOpen)
{
    m_dialog = std::make_unique<DialogUnderTest>(FileDialogKind::Open, directory);
    if (m_dialog->listedDirectory() != directory || !m_dialog->clickFile(name))
        qFatal("the load dialog does not list %s in %s", qPrintable(name), qPrintable(directory));
    if (beforeOpen)
        beforeOpen();
    m_dialog->pressAction();
    return directory + u'/' + name;
}

void LoadFaultTest::expectFailure(const QString& path, const QString& reason)
{
    const QList<AnsweredBox> boxes = m_answerer->take();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.front(), exclamationBox(m_dialog->failureTitle(), boxes.front().text));
    // A reason left open is not pinned down; the message still names the file.
    QVERIFY2(boxes.front().text.startsWith(m_dialog->failureText(path, reason)),
             qPrintable(boxes.front().text));
    QVERIFY(m_dialog->isOpen());
    QCOMPARE(Module1::tally().counts(), distinctCounts());
}

void LoadFaultTest::unreadableFileIsReported_data()
{
    // A relative path lies in the test's directory. Neither a pipe nor a device is a file that a
    // reader could wait on: one has no writer, one no end, one ends at once.
    QTest::addColumn<Unreadable>("fault");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    const QString notAFile = FileFault::notAFile.toString();
    QTest::newRow("file gone before open") << Unreadable::Vanishes << u"state"_s << qt_error_string(ENOENT);
    QTest::newRow("file without read permission")
        << Unreadable::WithoutPermission << u"state"_s << qt_error_string(EACCES);
    QTest::newRow("FIFO") << Unreadable::Fifo << u"fifo"_s << notAFile;
    QTest::newRow("/dev/zero") << Unreadable::Device << u"/dev/zero"_s << notAFile;
    QTest::newRow("/dev/null") << Unreadable::Device << u"/dev/null"_s << notAFile;
}

void LoadFaultTest::unreadableFileIsReported()
{
    QFETCH(Unreadable, fault);
    QFETCH(QString, path);
    QFETCH(QString, reason);
    if (fault == Unreadable::WithoutPermission && ::geteuid() == 0) {
        runAsNobody("unreadableFileIsReported");
        return;
    }
    const QFileInfo file(QDir(m_dir), path);
    std::function<void()> beforeOpen;
    switch (fault) {
    case Unreadable::Vanishes:
        QVERIFY(writeFile(file.filePath(), *stateFileBytes(CountTable{})));
        beforeOpen = [&] { QVERIFY(QFile::remove(file.filePath())); };
        break;
    case Unreadable::WithoutPermission:
        QVERIFY(writeFile(file.filePath(), *stateFileBytes(CountTable{})));
        QVERIFY(QFile::setPermissions(file.filePath(), QFileDevice::WriteOwner));
        break;
    case Unreadable::Fifo:
        QCOMPARE(::mkfifo(QFile::encodeName(file.filePath()).constData(), 0600), 0);
        break;
    case Unreadable::Device:
        break;
    }

    loadThroughDialog(file.path(), file.fileName(), beforeOpen);

    expectFailure(file.filePath(), reason);
}

void LoadFaultTest::malformedFileIsRejectedAtItsLine_data()
{
    // The place is the line and the value on it, as the dialog names them; an empty reason is
    // any reason.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("size"); // when not 0, content repeated to this many bytes
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("reason");
    const QString notANumber = FileFault::notANumber.toString();
    const QString endsEarly = FileFault::endsEarly.toString();
    const QByteArray valid = *stateFileBytes(CountTable{});
    const QByteArray twoValues = withLine(5, "1,-32769");
    QStringEncoder utf16(QStringEncoder::Utf16LE);

    QTest::newRow("random bytes") << randomBytes(1, 4096, false) << qint64(0) << QString() << QString();
    QTest::newRow("random bytes without a line end")
        << randomBytes(2, 4096, true) << qint64(0) << u"1行目の1番目の値："_s << QString();
    QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + valid << qint64(0) << u"1行目の1番目の値："_s
                                     << notANumber;
    QTest::newRow("UTF-16LE") << QByteArray(utf16.encode(QString::fromLatin1(valid))) << qint64(0)
                              << u"1行目の1番目の値："_s << notANumber;
    QTest::newRow("full-width digits")
        << withLine(7, "\x82\x50\x82\x51") << qint64(0) << u"7行目の1番目の値："_s << notANumber;
    QTest::newRow("152 lines") << valid.chopped(3) << qint64(0) << u"153行目の1番目の値："_s << endsEarly;
    QTest::newRow("empty file") << QByteArray() << qint64(0) << u"1行目の1番目の値："_s << endsEarly;
    QTest::newRow("32768 on line 100") << withLine(100, "32768") << qint64(0) << u"100行目の1番目の値："_s
                                       << FileFault::outOfRange.toString();
    QTest::newRow("-32769 second on line 5")
        << twoValues << qint64(0) << u"5行目の2番目の値："_s << FileFault::outOfRange.toString();
    // Digits all the way, no line end: the reader has to give up within the first value.
    QTest::newRow("a gigabyte of digits")
        << QByteArray("1") << (qint64(1) << 30) << u"1行目の1番目の値："_s << QString();
}

void LoadFaultTest::malformedFileIsRejectedAtItsLine()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, size);
    QFETCH(QString, place);
    QFETCH(QString, reason);
    if (size > 0) {
        // Room for the file and to spare, so that the test doesn't fill the disk it runs on.
        if (QStorageInfo(m_dir).bytesAvailable() < 8 * size)
            QSKIP("too little room in the temporary directory for a gigabyte file");
        QVERIFY(createRepeated(m_dir + u"/bad"_s, content, size));
    } else {
        QVERIFY(writeFile(m_dir + u"/bad"_s, content));
    }

    const QString path = loadThroughDialog(m_dir, u"bad"_s);

    expectFailure(path, place + reason);
}

QTEST_MAIN(LoadFaultTest)
#include "tst_loadfaults.moc"
