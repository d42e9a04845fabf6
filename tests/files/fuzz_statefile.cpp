// Fuzzes the state file reader: refused input changes no count, accepted input round-trips.
// An input is one byte choosing how the file comes in pieces, then the file.
#include "filetesting.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <QIODevice>

using namespace quilmet;
using namespace quilmet::testing;

namespace {

// Stops the fuzzer with a crash it records, saying which property broke.
void require(bool holds, const char* property)
{
    // The process is aborted rather than the input merely refused, because libFuzzer keeps an
    // input only when the run crashes on it.
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", property);
        std::abort();
    }
}

// A device that hands out its bytes in pieces of one size, as a pipe or a slow disk may, so that
// line ends and values fall across the reader's pieces.
class PieceDevice : public QIODevice
{
public:
    PieceDevice(QByteArray bytes, qint64 pieceSize) : m_bytes(std::move(bytes)), m_pieceSize(pieceSize)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 size = std::min({maxSize, m_pieceSize, m_bytes.size() - m_position});
        std::copy_n(m_bytes.constData() + m_position, size, data);
        m_position += size;
        return size;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_pieceSize;
    qint64 m_position = 0;
};

// Loads bytes into the program's tally as the file operation would, in pieces of pieceSize.
std::optional<FileError> load(QByteArray bytes, qint64 pieceSize)
{
    PieceDevice device(std::move(bytes), pieceSize);
    return readStateFile(device);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const Tally& tally = Module1::tally();
    // The first byte chooses the size of the pieces: 1 to 255 bytes, or 0 for whole reads.
    const qint64 pieceSize = data[0] == 0 ? std::numeric_limits<qint64>::max() : data[0];
    const QByteArray file(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));

    setTally(distinctCounts());
    const std::optional<FileError> wholeError = load(file, std::numeric_limits<qint64>::max());
    const CountTable wholeCounts = tally.counts();
    setTally(distinctCounts());
    const std::optional<FileError> error = load(file, pieceSize);

    require(tally.currentCategory() == testCategory, "a load keeps the current category");
    require(tally.counts() == wholeCounts, "the pieces a file comes in change nothing");
    require(
        error.has_value() == wholeError.has_value() &&
            (!error || (error->line == wholeError->line && error->valueOnLine == wholeError->valueOnLine &&
                        error->reason == wholeError->reason)),
        "the pieces a file comes in change no fault");
    if (error) {
        require(tally.counts() == distinctCounts(), "a refused file changes no count");
        require(error->line >= 1 && error->valueOnLine >= 1, "a refused file names the place of its fault");
        require(!error->reason.isEmpty(), "a refused file says what is wrong");
        return 0;
    }
    const CountTable loaded = tally.counts();
    const std::optional<QByteArray> written = stateFileBytes(loaded);
    require(written.has_value(), "an accepted table can be written");
    setTally(distinctCounts());
    require(!load(*written, pieceSize), "a written file loads");
    require(tally.counts() == loaded, "writing and loading again gives the same table");
    return 0;
}
