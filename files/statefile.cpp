// The state file: the 153 counts, one to a line, written and read in walking order.
#include "files/codepage.h"
#include "files/countfiles.h"
#include "files/savefile.h"

#include <cerrno>
#include <fcntl.h>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace quilmet {

namespace {

// A value with its blanks is at most this long; a written one has at most 6 bytes ("-32768").
constexpr int longestValue = 64;
constexpr qint64 chunkSize = 4096;

// One value as it is read, byte by byte: blanks, an optional "-", digits, blanks.
class Value
{
public:
    // Takes the value's next byte; returns what is wrong with the value, if anything.
    std::optional<QStringView> take(char byte)
    {
        if (++m_length > longestValue)
            return FileFault::valueTooLong;
        const bool blank = byte == ' ' || byte == '\t';
        const bool digit = byte >= '0' && byte <= '9';
        switch (m_part) {
        case Part::LeadingBlanks:
            if (blank)
                return std::nullopt;
            if (byte == '-') {
                m_part = Part::Sign;
                m_negative = true;
                return std::nullopt;
            }
            break;
        case Part::Sign:
            break;
        case Part::Digits:
            if (blank) {
                m_part = Part::TrailingBlanks;
                return std::nullopt;
            }
            break;
        case Part::TrailingBlanks:
            if (blank)
                return std::nullopt;
            return FileFault::notANumber;
        }
        if (!digit)
            return FileFault::notANumber;
        m_part = Part::Digits;
        m_magnitude = m_magnitude * 10 + (byte - '0');
        // Tested at once, so the magnitude never grows past the 16-bit range.
        if (m_magnitude > (m_negative ? 32768 : 32767))
            return FileFault::outOfRange;
        return std::nullopt;
    }

    // Returns what is wrong with the value when it ends here, if anything.
    std::optional<QStringView> end() const
    {
        if (m_part == Part::LeadingBlanks)
            return FileFault::emptyValue;
        if (m_part == Part::Sign)
            return FileFault::notANumber;
        return std::nullopt;
    }

    bool isEmpty() const { return m_part == Part::LeadingBlanks; }
    std::int16_t count() const { return static_cast<std::int16_t>(m_negative ? -m_magnitude : m_magnitude); }

private:
    enum class Part { LeadingBlanks, Sign, Digits, TrailingBlanks };

    Part m_part = Part::LeadingBlanks;
    bool m_negative = false;
    int m_magnitude = 0;
    int m_length = 0;
};

// A file read with plain system calls: a load is one open, one read and one close.
class SystemFile
{
public:
    // Opens without waiting, so that a pipe or a terminal at path can neither hold nor take over the
    // program.
    explicit SystemFile(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)),
          m_error(errno)
    {
    }
    ~SystemFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SystemFile(const SystemFile&) = delete;
    SystemFile& operator=(const SystemFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    bool isRegularFile() const
    {
        struct stat status;
        return ::fstat(m_fd, &status) == 0 && S_ISREG(status.st_mode);
    }
    // Reads like QIODevice::read: the number of bytes, 0 at the end, -1 on failure.
    qint64 read(char* data, qint64 maxSize)
    {
        ssize_t size;
        do
            size = ::read(m_fd, data, static_cast<std::size_t>(maxSize));
        while (size < 0 && errno == EINTR);
        m_error = errno;
        return size;
    }
    QString errorString() const { return qt_error_string(m_error); }

private:
    int m_fd;
    int m_error;
};

// Reads the 153 values from source, a QIODevice or a SystemFile, into the program's tally, all
// or nothing. The error's path is left empty.
template <typename Source> std::optional<FileError> readValues(Source& source)
{
    CountTable counts{};
    int read = 0;
    int line = 1;
    int valueOnLine = 1;
    Value value;
    const auto fault = [&](QStringView reason) {
        return FileError{QString(), reason.toString(), line, valueOnLine};
    };
    // Stores the value just ended; returns true once it was the last one.
    const auto store = [&] {
        counts[read++] = value.count();
        value = Value();
        return read == cellCount;
    };
    const auto accept = [&] {
        Module1::tally().replaceCounts(counts);
        return std::optional<FileError>();
    };
    // A CR that ended the previous piece: an LF opening this one belongs to it.
    bool afterCr = false;
    char chunk[chunkSize];
    for (;;) {
        const qint64 size = source.read(chunk, chunkSize);
        if (size < 0)
            return FileError{QString(), source.errorString()};
        if (size == 0)
            break;
        qint64 i = afterCr && chunk[0] == '\n' ? 1 : 0;
        afterCr = false;
        for (; i < size; ++i) {
            const char byte = chunk[i];
            if (byte != ',' && byte != '\r' && byte != '\n') {
                if (const auto reason = value.take(byte))
                    return fault(*reason);
                continue;
            }
            if (const auto reason = value.end())
                return fault(*reason);
            // Whatever follows the last value is not read.
            if (store())
                return accept();
            if (byte == ',') {
                ++valueOnLine;
                continue;
            }
            ++line;
            valueOnLine = 1;
            // CR LF is one line end.
            if (byte == '\r') {
                if (i + 1 == size)
                    afterCr = true;
                else if (chunk[i + 1] == '\n')
                    ++i;
            }
        }
    }
    // The file's last value may lack its line end.
    if (!value.isEmpty()) {
        if (const auto reason = value.end())
            return fault(*reason);
        if (store())
            return accept();
        ++line;
        valueOnLine = 1;
    }
    return fault(FileFault::endsEarly);
}

} // namespace

std::optional<QByteArray> stateFileBytes(const CountTable& counts)
{
    static const std::optional<QByteArray> lineEnd = toCodePage932(u"\r\n");
    if (!lineEnd)
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(cellCount * (6 + lineEnd->size()));
    // The table's order is the walking order: categories outside, characters inside.
    for (const std::int16_t count : counts) {
        appendCountText(bytes, count);
        bytes.append(*lineEnd);
    }
    return bytes;
}

std::optional<FileError> writeStateFile(const QString& path)
{
    const std::optional<QByteArray> bytes = stateFileBytes(Module1::tally().counts());
    if (!bytes)
        return FileError{path, FileFault::notEncodable.toString()};
    return saveFile(path, *bytes);
}

std::optional<FileError> readStateFile(QIODevice& device)
{
    return readValues(device);
}

std::optional<FileError> readStateFile(const QString& path)
{
    SystemFile file(path);
    if (!file.isOpen())
        return FileError{path, file.errorString()};
    // A directory, a pipe or a device holds no values; reading one could wait for ever.
    if (!file.isRegularFile())
        return FileError{path, FileFault::notAFile.toString()};
    std::optional<FileError> error = readValues(file);
    if (error)
        error->path = path;
    return error;
}

} // namespace quilmet
