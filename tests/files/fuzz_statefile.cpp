// Fuzzes the state file reader: refused input changes no count, accepted input round-trips.
#include "filetesting.h"

#include <cstdio>
#include <cstdlib>
#include <QBuffer>

using namespace quilmet;
using namespace quilmet::testing;

namespace {

// Stops the fuzzer with a crash it records, saying which property broke.
void require(bool holds, const char* property)
{
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", property);
        std::abort();
    }
}

// Loads bytes into the program's tally as the file operation would.
std::optional<FileError> load(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return readStateFile(buffer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Tally& tally = Module1::tally();
    setTally(distinctCounts());

    const std::optional<FileError> error =
        load(QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));

    require(tally.currentCategory() == testCategory, "a load keeps the current category");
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
    require(!load(*written), "a written file loads");
    require(tally.counts() == loaded, "writing and loading again gives the same table");
    return 0;
}
