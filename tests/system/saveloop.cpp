// SPDX-License-Identifier: GPL-3.0-or-later
// A child for the killed-save test: saves one generation's table after another at one path
// through the program's writer, until it is killed; or, for the tests run as another user, one.
#include "countfiles/countfiles.h"
#include "generations.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace quilmet;

int main(int argc, char** argv)
{
    const bool once = argc == 4 && std::strcmp(argv[3], "once") == 0;
    if (argc != 3 && !once) {
        std::fprintf(stderr, "usage: saveloop PATH FIRST-GENERATION [once]\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    int generation = std::atoi(argv[2]);
    // Tells the test that the saving starts now, so that its kill falls among the writes.
    std::puts("saving");
    std::fflush(stdout);
    for (;; ++generation) {
        Module1::tally().replaceCounts(testing::generationCounts(generation));
        if (const std::optional<FileError> error = writeStateFile(nativeName(path))) {
            std::fprintf(stderr, "generation %d: %s\n", generation, qPrintable(error->reason));
            return 1;
        }
        if (once)
            return 0;
    }
}
