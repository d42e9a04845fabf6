// SPDX-License-Identifier: GPL-3.0-or-later
// The state file: the 153 counts, one to a line, written and read in walking order.
#include "countfiles/cataloguetext.h"
#include "countfiles/codepage.h"
#include "countfiles/countfiles.h"
#include "system/boundedread.h"

#include <QStringList>

namespace quilmet {

namespace {

// A value with its blanks is at most this long; a written one has at most 6 bytes ("-32768").
constexpr int longestValue = 64;
static_assert(stateFileReadSize == cellCount * (longestValue + 2), "each value with a CR LF");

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
        switch (m_stage) {
        case Stage::LeadingBlanks:
            if (blank)
                return std::nullopt;
            if (byte == '-') {
                m_stage = Stage::Sign;
                m_negative = true;
                return std::nullopt;
            }
            break;
        case Stage::Sign:
            break;
        case Stage::Digits:
            if (blank) {
                m_stage = Stage::TrailingBlanks;
                return std::nullopt;
            }
            break;
        case Stage::TrailingBlanks:
            if (blank)
                return std::nullopt;
            return FileFault::notANumber;
        }
        if (!digit)
            return FileFault::notANumber;
        m_stage = Stage::Digits;
        m_magnitude = m_magnitude * 10 + (byte - '0');
        // Tested at once, so the magnitude never grows past the 16-bit range.
        if (m_magnitude > (m_negative ? 32768 : 32767))
            return FileFault::outOfRange;
        return std::nullopt;
    }

    // Returns what is wrong with the value when it ends here, if anything.
    std::optional<QStringView> end() const
    {
        if (m_stage == Stage::LeadingBlanks)
            return FileFault::emptyValue;
        if (m_stage == Stage::Sign)
            return FileFault::notANumber;
        return std::nullopt;
    }

    bool isEmpty() const { return m_stage == Stage::LeadingBlanks; }
    std::int16_t count() const { return static_cast<std::int16_t>(m_negative ? -m_magnitude : m_magnitude); }

private:
    // The stages a value goes through, in this order; each but the first may be missing.
    enum class Stage { LeadingBlanks, Sign, Digits, TrailingBlanks };

    Stage m_stage = Stage::LeadingBlanks;
    bool m_negative = false;
    int m_magnitude = 0;
    int m_length = 0;
};

} // namespace

std::optional<QByteArray> stateFileBytes(const CountTable& counts)
{
    QStringList lines;
    // The table's order is the walking order: categories outside, characters inside.
    for (const std::int16_t count : counts)
        lines.append(countString(count));
    return encodeLines(lines);
}

std::variant<CountTable, FileError> parseStateFile(QByteArrayView bytes)
{
    CountTable counts{};
    int stored = 0;
    int line = 1;
    int valueOnLine = 1;
    Value value;
    const auto fault = [&](QStringView reason) {
        return FileError{QString(), reason.toString(), line, valueOnLine};
    };
    if (bytes.startsWith('\0'))
        return FileError{QString(), FileFault::unfinishedSave.toString()};
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char byte = bytes[i];
        if (byte != ',' && byte != '\r' && byte != '\n') {
            if (const auto reason = value.take(byte))
                return fault(*reason);
            continue;
        }
        if (const auto reason = value.end())
            return fault(*reason);
        counts[stored++] = value.count();
        value = Value();
        // Whatever follows the last value is not read.
        if (stored == cellCount)
            return counts;
        if (byte == ',') {
            ++valueOnLine;
            continue;
        }
        ++line;
        valueOnLine = 1;
        // CR LF is one line end.
        if (byte == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
    }
    // The file's last value may lack its line end.
    if (!value.isEmpty()) {
        if (const auto reason = value.end())
            return fault(*reason);
        if (stored + 1 == cellCount) {
            counts[stored] = value.count();
            return counts;
        }
        ++line;
        valueOnLine = 1;
    }
    return fault(FileFault::endsEarly);
}

std::variant<CountTable, FileError> loadStateFile(const NativeName& path)
{
    const std::variant<QByteArray, FileError> read = readFileStart(path, stateFileReadSize);
    if (const auto* error = std::get_if<FileError>(&read))
        return *error;
    std::variant<CountTable, FileError> parsed = parseStateFile(std::get<QByteArray>(read));
    if (auto* error = std::get_if<FileError>(&parsed))
        error->path = shownName(path);
    return parsed;
}

FileWork stateFileLoad()
{
    return [](const NativeName& path) {
        const std::variant<CountTable, FileError> loaded = loadStateFile(path);
        if (const auto* error = std::get_if<FileError>(&loaded))
            return FileOutcome{*error, {}};
        return FileOutcome{std::nullopt, [counts = std::get<CountTable>(loaded)] {
                               Module1::tally().replaceCounts(counts);
                           }};
    };
}

} // namespace quilmet
