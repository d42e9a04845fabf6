// The one writer through which every file of the program reaches the disk.
#include "files/savefile.h"

#include <QSaveFile>
#ifdef Q_OS_WIN
#include "files/windowsfiles.h"
#endif

namespace quilmet {

std::optional<FileError> saveFile(const QString& path, QByteArrayView bytes)
{
#ifdef Q_OS_WIN
    return replaceFileWindows(path, bytes);
#else
    QSaveFile file(path);
    // Where no temporary file can be made, writing in place would risk the old file: fail instead.
    file.setDirectWriteFallback(false);
    // Unbuffered: the one write goes straight to the file, and its failure is seen here.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return FileError{path, file.errorString()};
    if (file.write(bytes.data(), bytes.size()) != bytes.size()) {
        FileError error{path, file.errorString()};
        file.cancelWriting();
        return error;
    }
    // Flushes, syncs to disk and renames; on failure the temporary file is removed.
    if (!file.commit())
        return FileError{path, file.errorString()};
    return std::nullopt;
#endif
}

} // namespace quilmet
