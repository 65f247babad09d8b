#include <gtest/gtest.h>

#include <iostream>
#include <unistd.h>

// Run by the harness tests, not by ctest: a test that says what it waits for and waits on.
TEST(OutputProbe, WaitsUntilItsInputCloses)
{
    std::cout << "waiting until the input closes\n";
    // Read past the streams: reading std::cin would flush std::cout first.
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
}
