// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the state file parser: what it refuses it names, what it accepts round-trips.
#include "filetesting.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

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

// Two tables match by their counts, two errors by place and reason, and a table never matches an
// error. The path is left out of the comparison.
bool sameOutcome(const std::variant<CountTable, FileError>& a, const std::variant<CountTable, FileError>& b)
{
    const auto* aError = std::get_if<FileError>(&a);
    const auto* bError = std::get_if<FileError>(&b);
    // Settles every pair that holds a table. The two null checks come first, because std::get
    // would throw on a variant that holds an error.
    if (!aError || !bError)
        return !aError && !bError && std::get<CountTable>(a) == std::get<CountTable>(b);
    return aError->line == bError->line && aError->valueOnLine == bError->valueOnLine &&
           aError->reason == bError->reason;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView file(data, static_cast<qsizetype>(size));
    const std::variant<CountTable, FileError> parsed = parseStateFile(file);

    // first() needs a length within the view, so the minimum keeps short inputs valid; for those
    // both parses see the same bytes.
    require(sameOutcome(parsed, parseStateFile(file.first(std::min(file.size(), stateFileReadSize)))),
            "what a load reads of a file decides it as the whole file does");
    if (const auto* error = std::get_if<FileError>(&parsed)) {
        require(error->line >= 1 && error->valueOnLine >= 1, "a refused file names the place of its fault");
        require(!error->reason.isEmpty(), "a refused file says what is wrong");
        return 0;
    }
    const CountTable& loaded = std::get<CountTable>(parsed);
    const std::optional<QByteArray> written = stateFileBytes(loaded);
    require(written.has_value(), "an accepted table can be written");
    const std::variant<CountTable, FileError> again = parseStateFile(*written);
    require(std::holds_alternative<CountTable>(again), "a written file is accepted");
    // Tables are compared, not bytes: an accepted input may use commas or bare LF, so the written
    // file can rightly differ from it.
    require(std::get<CountTable>(again) == loaded, "writing and reading again gives the same table");
    return 0;
}
