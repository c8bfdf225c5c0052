/*
 * Private messages of the probe plug-in (probe.zrd), for the tests that load
 * it. They go through QuenzaDriverProc like the driver messages, are not
 * logged and are answered by the probe only; see README.md.
 */
#ifndef KORVEL_PROBE_API_H
#define KORVEL_PROBE_API_H

#include <stdint.h>

/* A room for a text that the probe writes. */
typedef struct TProbeText {
    char *lpBuffer;   /* the room; nil: ask for the length only */
    int32_t cbBuffer; /* its size */
    int32_t nReserved;
} TProbeText;

/* lpData: TProbeText *. Copies the call log (one line per call, '\n' after
 * each) into the room, cut to fit; answers the log's full length. */
#define PROBE_MSG_LOG 0x7E01
/* lpData: nil. Empties the call log. */
#define PROBE_MSG_CLEAR_LOG 0x7E02
/* lpData: const char *, rules as in ZRPROBE_SCRIPT. Adds the rules after the
 * ones it has; nil or "" drops all rules. Answers the number of rules. */
#define PROBE_MSG_SCRIPT 0x7E03
/* lpData: TProbeText *. The probe's own view of the interface layout, one
 * line per record ("<record> size <n> align <n>") and field ("<record>.<field>
 * offset <n> size <n>"); answers the full length. */
#define PROBE_MSG_LAYOUT 0x7E04
/* lpData: nil. Waits for every thread the probe started; answers 0. */
#define PROBE_MSG_JOIN 0x7E05

#endif
