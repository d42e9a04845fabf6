// The state file: the 153 counts, one to a line, written and read in walking order.
#include "files/codepage.h"
#include "files/countfiles.h"
#include "files/savefile.h"

#include <QFile>
#include <QFileInfo>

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
    return saveFile(path, stateFileBytes(Module1::tally().counts()));
}

std::optional<FileError> readStateFile(QIODevice& device)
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
    bool afterCr = false;
    char chunk[chunkSize];
    for (;;) {
        const qint64 size = device.read(chunk, chunkSize);
        if (size < 0)
            return FileError{QString(), device.errorString()};
        if (size == 0)
            break;
        for (qint64 i = 0; i < size; ++i) {
            const char byte = chunk[i];
            // CR LF is one line end.
            if (afterCr) {
                afterCr = false;
                if (byte == '\n')
                    continue;
            }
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
            } else {
                ++line;
                valueOnLine = 1;
                afterCr = byte == '\r';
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

std::optional<FileError> readStateFile(const QString& path)
{
    // Opening a pipe or a device could wait for ever, and a directory holds no values.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return FileError{path, FileFault::notAFile.toString()};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return FileError{path, file.errorString()};
    std::optional<FileError> error = readStateFile(file);
    if (error)
        error->path = path;
    return error;
}

} // namespace quilmet
