// SPDX-License-Identifier: GPL-3.0-or-later
// A folder on a drive that lists its entries without their types, and looks each up slowly: every
// folder joins the directory list, every other entry the file list as a drive that tells the types
// lists it, and an entry removed before its lookup neither, while the dialog and the main window
// take input.
#include "countingprobe.h"
#include "dialogundertest.h"
#include "faultydisk.h"
#include "socketfile.h"
#include "testfiles.h"
#include "ui/mainwindow.h"

#include <cstring>
#include <optional>
#include <QApplication>
#include <QTemporaryDir>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace quilmet;
using namespace quilmet::testing;

namespace {

// Why this process can't mount faultfs, or nothing; decided before the application starts any
// thread, since a mount namespace is the calling thread's.
std::optional<QString> noFaultyDisk;

} // namespace

class UntypedEntriesTest : public QObject
{
    Q_OBJECT

private slots:
    void everyEntryIsListedAsItIs();
};

void UntypedEntriesTest::everyEntryIsListedAsItIs()
{
    if (noFaultyDisk)
        QSKIP(qPrintable(*noFaultyDisk));
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString backing = temp.filePath(u"backing"_s);
    const QString disk = temp.filePath(u"disk"_s);
    QStringList folders;
    for (int i = 0; i < 60; ++i)
        folders.append(u"folder%1"_s.arg(i, 2, 10, QChar(u'0')));
    for (const QString& folder : folders)
        QVERIFY(QDir().mkpath(backing + u'/' + folder));
    QVERIFY(QDir().mkpath(disk));
    QVERIFY(writeFile(backing + u"/tally"_s, ""));
    QCOMPARE(::mkfifo(QFile::encodeName(backing + u"/pipe"_s).constData(), 0600), 0);
    QVERIFY(makeSocket(backing + u"/socket"_s));
    // Removed once the folder is listed, before the sixty folders listed ahead of it are looked up.
    QVERIFY(writeFile(backing + u"/gone"_s, ""));
    // Each lookup takes the drive's time: the links' deadlines would give up on a part of them.
    FaultyDisk faulty(backing, disk, u"untyped+slow-lookup"_s, temp.filePath(u"log"_s));
    QVERIFY2(faulty.isMounted(), qPrintable(faulty.failure()));
    MainWindow window;
    window.show();
    MessageBoxAnswerer answerer;

    DialogUnderTest dialog(FileDialogKind::Open, disk);
    QCOMPARE(dialog.listedDirectory(), disk);
    // The entries come as the drive tells them; meanwhile the dialog and the main window take input.
    QVERIFY(dialog.isReady());
    QVERIFY(QFile::remove(backing + u"/gone"_s));
    CountingProbe probe(
        &window, [&] { return dialog.listedFolders().size() < folders.size(); },
        std::chrono::milliseconds(0));
    // The names after the one removed come after its answer.
    const QStringList files{u"pipe"_s, u"socket"_s, u"tally"_s};
    QTRY_VERIFY_WITH_TIMEOUT(
        dialog.listedFolders().size() + dialog.listedFiles().size() == folders.size() + files.size(), 20000);
    QCOMPARE(dialog.listedFolders(), folders);
    QCOMPARE(dialog.listedFiles(), files);
    QVERIFY2(probe.counted(), "the main window counted no press while the entries were asked");

    // A folder that came late opens as any other.
    QVERIFY(dialog.openFolder(u"folder59"_s));
    QCOMPARE(dialog.listedDirectory(), disk + u"/folder59"_s);
    QCOMPARE(answerer.take(), QList<AnsweredBox>());
}

int main(int argc, char** argv)
{
    noFaultyDisk = enterPrivateMountNamespace();
    QApplication application(argc, argv);
    UntypedEntriesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_untypedentries.moc"
