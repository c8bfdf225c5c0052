// The main of the input tests: runs the program again with the modem-line
// preload library when it does not run so already.
#include "input/pseudoport.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    korvel::test::EnsureModemPreload(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
