// SPDX-License-Identifier: GPL-3.0-or-later
// A child for the killed-save test: saves one generation's table after another at one path
// through the program's writer, until it is killed.
#include "files/countfiles.h"
#include "generations.h"

#include <cstdio>
#include <cstdlib>

using namespace quilmet;

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: saveloop PATH FIRST-GENERATION\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    int generation = std::atoi(argv[2]);
    // Tells the test that the saving starts now, so that its kill falls among the writes.
    std::puts("saving");
    std::fflush(stdout);
    for (;; ++generation) {
        Module1::tally().replaceCounts(testing::generationCounts(generation));
        if (const std::optional<FileError> error = writeStateFile(path)) {
            std::fprintf(stderr, "generation %d: %s\n", generation, qPrintable(error->reason));
            return 1;
        }
    }
}
