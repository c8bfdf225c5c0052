#pragma once
// The life of the Korvel process, from its entry point to its exit code.
namespace korvel {

// Exit codes: 0 for a normal end, for the help and for a second instance
// that handed over to the first; 1 for a start that failed (its reason is
// written to standard error).
int RunProgram(int argc, char **argv);

} // namespace korvel
