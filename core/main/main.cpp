/*
 * Hands the process arguments to RunProgram and returns its result as the exit code.
 */
#include "core/main/programentry.h"

int main(int argc, char **argv)
{
    return korvel::RunProgram(argc, argv);
}
