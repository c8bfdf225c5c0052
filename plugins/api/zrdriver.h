/*
 * zrdriver.h: the binary contract between Korvel (the host) and its plug-in
 * drivers (.zrd files in the program folder).
 *
 * One plain C header (C99 and later, C++11 and later), with no Qt and no C++
 * types, shared by the host, the plug-in kit, every plug-in and the tests. A
 * plug-in built to it works with the host, and the host works with any
 * plug-in built to it.
 *
 * Layout (x86-64 Linux edition)
 * -----------------------------
 * - Records are packed: every offset below is exact and includes every gap.
 *   Records that hold a pointer are additionally 8-aligned as a whole, and
 *   every pointer sits at an 8-aligned offset. Every offset and size is pinned
 *   by a static assertion at the end of this file.
 * - Integers are int32_t/uint32_t, little-endian. Booleans are int32_t with
 *   DRV_TRUE (-1) and DRV_FALSE (0); a receiver takes any non-zero as true.
 * - Texts are fixed char arrays holding NUL-terminated UTF-8; char[n] holds
 *   at most n - 1 bytes of text. Names, descriptions and error texts that a
 *   plug-in writes are plain ASCII in every plug-in we ship.
 * - Where a pointer shared its bytes with a text field in the 32-bit edition,
 *   it has moved to a tail after the record's fixed bytes; records that grew
 *   for alignment carry explicit reserved fields (always written 0, never
 *   read), and the cbSize of those that have one names this edition.
 * - Positions are physical pixels of the X root window. Times (dwTime,
 *   DM_TIMER) are the shared 32-bit monotonic millisecond tick of zrtick.h.
 *
 * Ownership and threads, for every record
 * ---------------------------------------
 * A record passed in a call (export or callback) belongs to the caller and
 * lives only for the duration of that call, and so do the texts and buffers
 * its pointers name. The receiver copies what it keeps. Unless a message says
 * otherwise, the host calls every export on its user-interface thread, one
 * call at a time; a plug-in may call the host callback from any of its
 * threads, also while the host is inside a call into that plug-in.
 *
 * Lifecycle of one plug-in
 * ------------------------
 * The host may load a library only to read its information record
 * (QuenzaZRDriverInfo) and unload it again. To use it, the host loads it,
 * calls QuenzaZRDriver once, QuenzaDriverOpen once, QuenzaDriverProc any
 * number of times (DM_GET_ERROR also before open, when an open failed),
 * QuenzaDriverClose once, and unloads it. The callback is valid from
 * QuenzaZRDriver until the library is unloaded; the host stops DM_TIMER before
 * it closes plug-ins. A closed plug-in is opened again only after a new load.
 *
 * No export lets a C++ exception out: every exception inside a plug-in
 * becomes the error value of DE_EXCEPTION.
 */
#ifndef KORVEL_ZRDRIVER_H
#define KORVEL_ZRDRIVER_H

#include <stddef.h>
#include <stdint.h>

/* The header compiles as C99 and later and as C++11 and later, without
 * warnings under -pedantic. It needs GCC or clang (attributes, packing). */
#ifdef __cplusplus
#define ZRD_EXTERN_C extern "C"
#define ZRD_NOEXCEPT noexcept
#define ZRD_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define ZRD_EXTERN_C
#define ZRD_NOEXCEPT
#define ZRD_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#else
/* C99 has no static assertion: an array of negative size stops the build. */
#define ZRD_EXTERN_C
#define ZRD_NOEXCEPT
#define ZRD_STATIC_ASSERT(cond, msg) ZRD_STATIC_ASSERT_AT(cond, __LINE__)
#define ZRD_STATIC_ASSERT_AT(cond, line) ZRD_STATIC_ASSERT_NAME(cond, line)
#define ZRD_STATIC_ASSERT_NAME(cond, line) typedef char zrd_static_assert_##line[(cond) ? 1 : -1]
#endif
#define ZRD_ALIGNOF(type) __alignof__(type)

/* Anonymous unions and structs in records: standard in C11 and (unions) in
 * C++, an extension of GCC and clang elsewhere that this marks as wanted. */
#define ZRD_ANONYMOUS __extension__

/* The five exports have default visibility; everything else in a plug-in is
 * hidden. */
#define ZRD_EXPORT ZRD_EXTERN_C __attribute__((visibility("default")))

/* Raises the alignment of a packed record that holds pointers. */
#define ZRD_ALIGN8 __attribute__((aligned(8)))

/* ------------------------------------------------------------------------ */
/* Versions and Booleans                                                     */
/* ------------------------------------------------------------------------ */

/* Interface version that kit plug-ins answer from QuenzaZRDriver and write
 * into TDrvInfo.nAPIVersion. The host stores it and checks nothing. */
#define API_VERSION 0x10000

/* Version of the host ("1.0.10.0124"), passed in TDrvInit.nManagerVersion and
 * written by plug-ins into TDrvInfo.nManagerVersion. */
#define MANAGER_VERSION 10100124

#define DRV_TRUE (-1)
#define DRV_FALSE 0

/* ------------------------------------------------------------------------ */
/* Input numbers                                                             */
/* ------------------------------------------------------------------------ */

/* Used by TDrvInputTable and TDrvInputEvent. The names in comments are the
 * configuration keys under input > events that enable each input. */
#define DRV_INPUT_FIRE 1    /* fire */
#define DRV_INPUT_LEFT 2    /* left */
#define DRV_INPUT_RIGHT 3   /* right */
#define DRV_INPUT_UP 4      /* up */
#define DRV_INPUT_DOWN 5    /* down */
#define DRV_INPUT_NEXT 6    /* next */
#define DRV_INPUT_TOUCH 7   /* touch */
#define DRV_INPUT_MOVEPOS 8 /* movepos */
#define DRV_INPUT_COUNT 8

/* ------------------------------------------------------------------------ */
/* Codes                                                                     */
/* ------------------------------------------------------------------------ */

/* Type entries of TDrvInfo (TDrvType.nDriverType). */
#define DRV_TYPE_INPUT 1  /* input device; nParam 0 */
#define DRV_TYPE_DEVICE 2 /* command device; nParam is its device number */

/* TDrvInfo.nCapabilities */
#define CAP_STOPPABLE 4 /* the plug-in answers DM_STOP; stored, not acted on */

/* TDrvInfo.nManagerFlags */
#define MF_TIMER 1      /* send DM_TIMER every 50 ms while open */
#define MF_LIST_FIRST 2 /* list this plug-in first */

/* Payload kinds of TDrvCommand.nDataType */
#define DT_FILE 1
#define DT_TEXT 2
#define DT_MIME 3
#define DT_XDATA 4
#define DT_DATA 5

/* Value types (nType of the setting, data and attribute requests) */
#define DV_BOOL 1   /* nValue: DRV_TRUE or DRV_FALSE */
#define DV_INT 2    /* nValue */
#define DV_STRING 3 /* szValue; a setting shorter than 260 bytes, data or an
                       attribute at most 260 bytes */
#define DV_XML 4    /* settings and data only: the element's XML text into
                       lpBuffer when shorter than cbBuffer; a nil lpBuffer
                       asks for the text length + 1 */

/*
 * Driver messages: QuenzaDriverProc(nMsg, lpData), host -> plug-in.
 * Any other code is answered with 0. Every message reaches every loaded
 * plug-in, open or not: also one that is closed or whose open failed. The
 * ones sent to all (DM_BROADCAST, DM_FOCUS, DM_ALWAYS_ACTIVE, the relayed
 * 1024 to 1027) reach each in list order; the others (DM_GET_ERROR,
 * DM_COMMAND, DM_STOP) go down the list until one answers non-zero.
 *
 * DM_GET_ERROR      lpData: TDrvErrorText *. On the thread that completes a
 *                   command: the user-interface thread when a command or an
 *                   open fails (also before open), and the thread of any
 *                   plug-in that reports a failed completion with
 *                   MGR_COMMAND_DONE, so on any thread. When bits 16 to 30
 *                   of nError are this plug-in's driver ID: write the text
 *                   into lpBuffer (at most cbBuffer bytes with the NUL) and
 *                   answer its length (> 0); else answer 0 and write nothing.
 * DM_TIMER          lpData: the shared tick (a value). User-interface thread,
 *                   every 50 ms, only to open plug-ins with MF_TIMER. Answer
 *                   ignored. Input plug-ins send their input events from here.
 * DM_COMMAND        lpData: TDrvCommand *. User-interface thread. Answer > 0:
 *                   the command is taken and runs under that handle (one from
 *                   MGR_NEW_HANDLE) until MGR_COMMAND_DONE; 0: not this
 *                   plug-in's command; < 0: an error value (the host then asks
 *                   its text with DM_GET_ERROR).
 * DM_STOP           lpData: int32_t * (a command handle). User-interface
 *                   thread. Answer 1 when this plug-in stopped that command,
 *                   0 when it is not its command.
 * DM_BROADCAST      lpData: TDrvBroadcast *. User-interface thread. Answer
 *                   ignored. While it runs, MGR_GET_BROADCAST_* answer values.
 * DM_FOCUS          lpData: 1 when the host's process owns the foreground
 *                   window, else 0 (a value). User-interface thread, after
 *                   the plug-ins are opened and at each change. Answer
 *                   ignored.
 * DM_ALWAYS_ACTIVE  lpData: 1 when input is to be reported without the focus,
 *                   else 0 (a value). User-interface thread. Answer ignored.
 * DM_CLAIM_DEVICE   lpData: int32_t * (a device number). Answer 1 when it is
 *                   this plug-in's device number, else 0.
 * DM_PORT_USERS     lpData: TDrvPortUsers *. Answer 1 when the port is this
 *                   plug-in's (its counts added), else 0.
 * DM_PORT_HANDLE    lpData: TDrvPortHandle *. Answer 1 when the port is this
 *                   plug-in's and open (its descriptor written when the
 *                   process ids match), else 0.
 * DM_PORT_SETTINGS  lpData: TDrvPortSettings *. Answer 1 when the port is this
 *                   plug-in's (its needs written into dcb), else 0.
 *
 * Codes 1024 to 1027 reach a plug-in only when some plug-in sends them through
 * the callback; the host relays them unchanged (but for nAllowed of
 * TDrvPortUsers, set to 1 first), on the thread of the asking plug-in.
 */
#define DM_GET_ERROR 1
#define DM_TIMER 2
#define DM_COMMAND 3
#define DM_STOP 4
/* 5 is not used */
#define DM_BROADCAST 6
#define DM_FOCUS 7
#define DM_ALWAYS_ACTIVE 8
#define DM_CLAIM_DEVICE 1024
#define DM_PORT_USERS 1025
#define DM_PORT_HANDLE 1026
#define DM_PORT_SETTINGS 1027

/*
 * Callback codes: lpfnCallback(nMsg, lpData), plug-in -> host, from any
 * plug-in thread. Any other code is answered with 0.
 *
 * MGR_NEW_HANDLE          lpData unused. Answer: a new command handle (> 0).
 * MGR_COMMAND_DONE        lpData: TDrvCommandDone *. Answer 0.
 * MGR_GET_SETTING         lpData: TDrvSettingRequest *. The host first copies
 *                         the default into the answer field; then 1: the
 *                         value (or the default when the setting is absent)
 *                         is in the record; 0: no loaded plug-in with that
 *                         driver ID has settings, the string does not fit, or
 *                         (DV_XML) the element is missing or does not fit;
 *                         DV_XML with a nil lpBuffer: the text length + 1.
 * MGR_INPUT_EVENT         lpData: TDrvInputEvent *. Answer 0.
 * MGR_LOCK                lpData: TDrvLockKey *. 1: the key is now locked for
 *                         the asking plug-in (nIndex written); 0: another
 *                         plug-in holds it.
 * MGR_UNLOCK              lpData: the TDrvLockKey of MGR_LOCK, unchanged.
 *                         1: unlocked; 0: the key was not locked.
 * MGR_SEND_COMMAND        lpData: TDrvSendCommand *. 1: queued; 0: none.
 * MGR_GET_BROADCAST_DATA  lpData: TDrvDataRequest *. -1: no broadcast is being
 *                         delivered, an unknown type, a value that does not
 *                         fit, or a failure; 0: the element is missing; 1: the
 *                         value is in the record; DV_XML: the text length
 *                         (with a buffer) or the length + 1 (size query).
 * MGR_SEND_TYPED_COMMAND  lpData: TDrvTypedCommand *. 1: queued; 0: none.
 * MGR_GET_COMMAND_DATA    as MGR_GET_BROADCAST_DATA, for the command being
 *                         delivered.
 * MGR_GET_BROADCAST_ATTR  lpData: TDrvAttrRequest *. -1: no broadcast being
 *                         delivered, an unknown type, a value that does not
 *                         fit, or a failure; 0: element or attribute missing;
 *                         1: the value is in the record.
 * MGR_GET_COMMAND_ATTR    as MGR_GET_BROADCAST_ATTR, for the command being
 *                         delivered.
 * 1024 to 1027 (relayed)  the record of the driver message of the same
 *                         number: the host sends it to every loaded plug-in in
 *                         list order, the asker included, and answers the sum
 *                         of the answers; a negative answer ends the relay and
 *                         is the answer.
 *
 * The four data and attribute readers answer values only while the host is
 * inside its DM_BROADCAST or DM_COMMAND call into some plug-in, that is, from
 * the user-interface thread during that call; otherwise they answer -1.
 */
#define MGR_NEW_HANDLE 1
#define MGR_COMMAND_DONE 2
#define MGR_GET_SETTING 3
#define MGR_INPUT_EVENT 4
#define MGR_LOCK 5
#define MGR_UNLOCK 6
#define MGR_SEND_COMMAND 7
#define MGR_GET_BROADCAST_DATA 8
#define MGR_SEND_TYPED_COMMAND 9
#define MGR_GET_COMMAND_DATA 10
#define MGR_GET_BROADCAST_ATTR 11
#define MGR_GET_COMMAND_ATTR 12

/* ------------------------------------------------------------------------ */
/* Error values                                                              */
/* ------------------------------------------------------------------------ */

/* Common error codes 1 to 99 (12 and 13 are not assigned); a plug-in's own
 * codes start at 100. Every plug-in carries their texts as string resources
 * of the same numbers. */
#define DE_NOT_INITIALISED 1   /* "Driver is not initialised" */
#define DE_ALREADY_OPEN 2      /* "Driver is already open" */
#define DE_NOT_OPEN 3          /* "Driver is not open" */
#define DE_BAD_DATA 4          /* "Missing or invalid data" */
#define DE_NO_RESOURCE 5       /* "Necessary system resource not available" */
#define DE_BAD_PARAMETER 6     /* "Invalid parameter" */
#define DE_DEVICE_IN_USE 7     /* "Device is in use" */
#define DE_BAD_DEVICE_NAME 8   /* "Missing or invalid device name" */
#define DE_NOT_INTERRUPTIBLE 9 /* "Command is not interruptible" */
#define DE_DEVICE_CLAIMED 10   /* "Device may be accessed by one driver only" */
#define DE_BAD_DATA_TYPE 11    /* "Command Data Type not supported" */
#define DE_EXCEPTION 14        /* "Exception" */
#define DE_WINDOWS_VERSION 15  /* "Windows version not supported" */
#define DE_MANAGER_TOO_OLD 16  /* "Driver Manager too old" */
#define DE_FIRST_OWN 100

/* An error value: 0x80000000 | driver ID << 16 | the code's magnitude (low 16
 * bits); code 0 gives 0. Driver 0x2003, code 100 -> 0xA0030064. */
static inline int32_t DrvMakeError(int32_t nCode, int32_t nDriverID) ZRD_NOEXCEPT
{
    if (nCode == 0)
        return 0;
    uint32_t magnitude = nCode < 0 ? 0u - (uint32_t)nCode : (uint32_t)nCode;
    return (int32_t)(0x80000000u | (((uint32_t)nDriverID & 0x7FFFu) << 16) | (magnitude & 0xFFFFu));
}

/* Driver ID of an error value: bits 16 to 30. */
static inline int32_t DrvErrorDriverID(int32_t nError) ZRD_NOEXCEPT
{
    return (int32_t)(((uint32_t)nError >> 16) & 0x7FFFu);
}

/* Code of an error value: bits 0 to 15. */
static inline int32_t DrvErrorCode(int32_t nError) ZRD_NOEXCEPT
{
    return (int32_t)((uint32_t)nError & 0xFFFFu);
}

/* ------------------------------------------------------------------------ */
/* Command handles                                                           */
/* ------------------------------------------------------------------------ */

/* A handle is the host's 15-bit manager number << 16 | a 16-bit sequence
 * number. The manager number is never 0, so a handle is positive and never 0,
 * also when the sequence wraps to 0. */
static inline int32_t DrvMakeHandle(int32_t nManager, uint32_t nSequence) ZRD_NOEXCEPT
{
    return (int32_t)((((uint32_t)nManager & 0x7FFFu) << 16) | (nSequence & 0xFFFFu));
}

/* ------------------------------------------------------------------------ */
/* Driver IDs and device numbers of the plug-ins we ship                     */
/* ------------------------------------------------------------------------ */

/* Driver IDs: 1 to 0x7FFF, unique among the loaded plug-ins. Device numbers:
 * what each plug-in answers DM_CLAIM_DEVICE for. fromid: the number the host
 * writes as fromid into what a plug-in causes (the nParam of its last
 * DRV_TYPE_DEVICE entry, else 0). */
#define DRV_ID_SONRIL 1         /* wave sound; device 1, fromid 1 */
#define DRV_ID_IRVELA 2         /* infrared sampler; device 2, fromid 2 */
#define DRV_ID_TALVOS 3         /* speech; device 6, fromid 6 */
#define DRV_ID_LUMERET 4        /* infrared module; device 10, fromid 10 */
#define DRV_ID_CLAVO 0x2001     /* keyboard; device 4, fromid 0 */
#define DRV_ID_MOUSE 0x2002     /* mouse; device 7, fromid 0 */
#define DRV_ID_TASTERA 0x2003   /* switch box; device 5, fromid 0 */
#define DRV_ID_DOMELOSOAP 0x4001 /* SOAP; no device (answers 0), fromid 3 */
#define DRV_ID_CYCLERA 0x4002   /* automatic scanning; device 8, fromid 8 */

#define DRV_DEVICE_SONRIL 1
#define DRV_DEVICE_IRVELA 2
#define DRV_DEVICE_DOMELOSOAP 3 /* its fromid; it claims no device */
#define DRV_DEVICE_CLAVO 4
#define DRV_DEVICE_TASTERA 5
#define DRV_DEVICE_TALVOS 6
#define DRV_DEVICE_MOUSE 7
#define DRV_DEVICE_CYCLERA 8
#define DRV_DEVICE_LUMERET 10

/* ------------------------------------------------------------------------ */
/* Records                                                                   */
/* ------------------------------------------------------------------------ */

#pragma pack(push, 1)

/* One type entry of TDrvInfo. */
typedef struct TDrvType {
    int32_t nDriverType; /* 0: DRV_TYPE_INPUT or DRV_TYPE_DEVICE */
    int32_t nParam;      /* 4: device number of a command device; 0 for input */
} TDrvType;

/*
 * TDrvInfo: information record, allocated by the host, filled by the plug-in
 * in QuenzaZRDriverInfo, read by the host on its user-interface thread. It
 * holds no pointer.
 *
 * With n type entries the full record is DRV_INFO_SIZE(n) = 632 + 8n bytes;
 * without the trailing nManagerVersion it is DRV_INFO_SIZE_NO_VERSION(n) =
 * 628 + 8n. The struct declares one entry (640 bytes); for more, the host
 * allocates the larger size and reaches the entries through DrvInfoTypes and
 * nManagerVersion through DrvInfoManagerVersionPtr (never Types[k], k > 0).
 * The host reads at most DRV_INFO_MAX_TYPES entries, checks that cbSize holds
 * the entries before it reads them, and reads nManagerVersion only when
 * cbSize holds it (else it takes 0).
 */
#define DRV_INFO_MAX_TYPES 64
#define DRV_INFO_SIZE(n) (632 + 8 * (n))
#define DRV_INFO_SIZE_NO_VERSION(n) (628 + 8 * (n))

typedef struct TDrvInfo {
    int32_t cbSize;              /* 0: the size the host allocated */
    char szFileName[261];        /* 4: full path of the plug-in; not read */
    char szFriendlyName[64];     /* 265: display name */
    char szDescription[256];     /* 329: description */
    char Reserved1[3];           /* 585: gap, any content */
    int32_t nLangID;             /* 588: language of the texts (kit: 9) */
    uint32_t dwFileVersionMS;    /* 592: major << 16 | minor */
    uint32_t dwFileVersionLS;    /* 596: release << 16 | build */
    uint32_t dwProductVersionMS; /* 600: same layout; not read */
    uint32_t dwProductVersionLS; /* 604: not read */
    int32_t nAPIVersion;         /* 608: API_VERSION (kit), 1 (SOAP); stored */
    int32_t nDriverID;           /* 612: 1 to 0x7FFF, unique */
    int32_t nCapabilities;       /* 616: CAP_STOPPABLE */
    int32_t nManagerFlags;       /* 620: MF_TIMER, MF_LIST_FIRST */
    int32_t nTypes;              /* 624: n, at least 1 */
    TDrvType Types[1];           /* 628: n entries; the device number of the
                                    last DRV_TYPE_DEVICE entry is the
                                    plug-in's fromid */
    int32_t nManagerVersion;     /* 628 + 8n: MANAGER_VERSION; present only
                                    when cbSize >= 632 + 8n */
} TDrvInfo;

/* The type entries of a record of any size. */
static inline TDrvType *DrvInfoTypes(TDrvInfo *lpInfo) ZRD_NOEXCEPT
{
    return (TDrvType *)((char *)lpInfo + 628);
}

/* Address of nManagerVersion in a record with n type entries. */
static inline int32_t *DrvInfoManagerVersionPtr(TDrvInfo *lpInfo, int32_t nTypes) ZRD_NOEXCEPT
{
    return (int32_t *)((char *)lpInfo + DRV_INFO_SIZE_NO_VERSION(nTypes));
}

/*
 * TDrvInit: passed to QuenzaZRDriver by the host (user-interface thread).
 * The plug-in keeps the callback, which stays valid until the library is
 * unloaded; it keeps nothing else of the record.
 */
#define DRV_INIT_SIZE 24

/* The host callback and QuenzaDriverProc share this shape. The host binds a
 * separate callback entry to each loaded plug-in, so it knows the caller.
 * The function types are not marked noexcept, so that C++11 and C++14 take
 * them and a pointer of the type holds a function written with or without
 * noexcept; neither side lets an exception out all the same. */
typedef int32_t TQuenzaDriverProcFn(int32_t nMsg, intptr_t lpData);
typedef TQuenzaDriverProcFn *TQuenzaDriverProc;

typedef struct ZRD_ALIGN8 TDrvInit {
    int32_t cbSize;                 /* 0: DRV_INIT_SIZE (this edition) */
    int32_t nReserved1;             /* 4: 0 */
    TQuenzaDriverProc lpfnCallback; /* 8: the host callback, never nil */
    int32_t nManagerVersion;        /* 16: MANAGER_VERSION */
    int32_t nReserved2;             /* 20: 0 */
} TDrvInit;

/*
 * TDrvInputTable: which inputs the configuration enables (input > events).
 * Lives inside the host for the duration of QuenzaDriverOpen.
 */
typedef struct TDrvInputTable {
    int32_t nCount;      /* 0: DRV_INPUT_COUNT (8) */
    int32_t bEnabled[8]; /* 4..32: entry k - 1 for input number k: DRV_TRUE
                            when enabled, else DRV_FALSE */
    int32_t nReserved;   /* 36: 0 */
} TDrvInputTable;

/* TDrvOpenData: passed to QuenzaDriverOpen (user-interface thread). */
#define DRV_OPEN_SIZE 16

typedef struct ZRD_ALIGN8 TDrvOpenData {
    int32_t cbSize;           /* 0: DRV_OPEN_SIZE (this edition) */
    int32_t nReserved;        /* 4: 0 */
    TDrvInputTable *lpInputs; /* 8: the input table; the plug-in copies it */
} TDrvOpenData;

/*
 * TDrvCommand: passed with DM_COMMAND (user-interface thread). The payload at
 * offset 8 depends on nDataType. The text kinds (DT_TEXT, DT_XDATA, DT_DATA)
 * run past the declared 261 bytes: the host allocates
 * DRV_COMMAND_SIZE + text length bytes, so read them through a char pointer
 * (DrvCommandText), never by indexing the array beyond its bound. The bytes of
 * DT_MIME belong to the host and live only during the call.
 */
#define DRV_COMMAND_SIZE 272

typedef struct ZRD_ALIGN8 TDrvCommand {
    int32_t nDevice;   /* 0: device number addressed (at least 1) */
    int32_t nDataType; /* 4: DT_FILE ... DT_DATA */
    ZRD_ANONYMOUS union {
        char szFile[261];  /* 8: DT_FILE: a path of 1 to 260 bytes */
        char szText[261];  /* 8: DT_TEXT: the text, any length */
        char szXML[261];   /* 8: DT_XDATA: the xdata element's XML, its own
                              tags included; DT_DATA: the whole data element */
        ZRD_ANONYMOUS struct {
            int32_t cbData;   /* 8: DT_MIME: byte count */
            int32_t nReserved; /* 12: 0 */
            const void *lpData; /* 16: DT_MIME: the bytes */
        };
        char Reserved[264];
    };
} TDrvCommand;

static inline const char *DrvCommandText(const TDrvCommand *lpCommand) ZRD_NOEXCEPT
{
    return (const char *)lpCommand + 8;
}

/*
 * TDrvBroadcast: passed with DM_BROADCAST (user-interface thread); cbSize is
 * DRV_BROADCAST_SIZE + the length of the data text.
 */
#define DRV_BROADCAST_SIZE 72

typedef struct TDrvBroadcast {
    int32_t cbSize;       /* 0: 72 + strlen(szData) */
    char szMessage[64];   /* 4: the broadcast's name, 1 to 63 bytes */
    char szData[4];       /* 68: the data element's XML, empty when none; any
                             length (read through a char pointer) */
} TDrvBroadcast;

/*
 * TDrvErrorText: passed with DM_GET_ERROR (user-interface thread). lpBuffer
 * is the host's room of cbBuffer bytes (260), valid during the call.
 */
typedef struct ZRD_ALIGN8 TDrvErrorText {
    int32_t nError;   /* 0: the error value */
    int32_t cbBuffer; /* 4: room including the NUL */
    char *lpBuffer;   /* 8: the room */
} TDrvErrorText;

/* TDrvCommandDone: sent with MGR_COMMAND_DONE, from any plug-in thread. */
typedef struct TDrvCommandDone {
    int32_t hCommand; /* 0: the finished command's handle */
    int32_t nResult;  /* 4: >= 0 success, else an error value */
} TDrvCommandDone;

/*
 * TDrvSettingRequest: sent with MGR_GET_SETTING, from any plug-in thread.
 * The host writes the answer field; for DV_XML it writes into lpBuffer
 * (cbBuffer bytes, the plug-in's). The four fields at 72 overlap by type.
 */
#define DRV_SETTING_REQUEST_SIZE 616

typedef struct ZRD_ALIGN8 TDrvSettingRequest {
    int32_t nDriverID; /* 0: the asking plug-in's driver ID */
    char szName[64];   /* 4: name of a child of the plug-in's driver element;
                          for DV_XML empty asks for the whole element */
    int32_t nType;     /* 68: DV_BOOL ... DV_XML */
    ZRD_ANONYMOUS union {
        char szValue[261]; /* 72..332: DV_STRING answer */
        ZRD_ANONYMOUS struct {
            int32_t nValue;   /* 72: DV_BOOL, DV_INT answer */
            int32_t nDefault; /* 76: DV_BOOL, DV_INT default */
        };
        int32_t cbBuffer;  /* 72: DV_XML: size of lpBuffer */
    };
    char szDefault[261];      /* 333: DV_STRING default */
    char Reserved[6];         /* 594: 0 */
    char *lpBuffer;           /* 600: DV_XML: the room, nil: size query */
    const char *lpDefaultXML; /* 608: DV_XML default text, nil: none */
} TDrvSettingRequest;

/*
 * TDrvDataRequest: sent with MGR_GET_BROADCAST_DATA and MGR_GET_COMMAND_DATA
 * from the user-interface thread during DM_BROADCAST or DM_COMMAND.
 */
#define DRV_DATA_REQUEST_SIZE 344

typedef struct ZRD_ALIGN8 TDrvDataRequest {
    char szName[64]; /* 0: a child of the current data element; empty for
                        the data element itself */
    int32_t nType;   /* 64: DV_BOOL ... DV_XML */
    ZRD_ANONYMOUS union {
        char szValue[261]; /* 68..328: DV_STRING answer */
        int32_t nValue;    /* 68: DV_BOOL, DV_INT answer */
        int32_t cbBuffer;  /* 68: DV_XML: size of lpBuffer */
    };
    char Reserved[7]; /* 329: 0 */
    char *lpBuffer;   /* 336: DV_XML: the room, nil: size query */
} TDrvDataRequest;

/*
 * TDrvAttrRequest: sent with MGR_GET_BROADCAST_ATTR and MGR_GET_COMMAND_ATTR,
 * like TDrvDataRequest. No pointer.
 */
#define DRV_ATTR_REQUEST_SIZE 393

typedef struct TDrvAttrRequest {
    char szElement[64];   /* 0: a child of the current data element */
    char szAttribute[64]; /* 64: the attribute's name */
    int32_t nType;        /* 128: DV_BOOL, DV_INT or DV_STRING */
    ZRD_ANONYMOUS union {
        char szValue[261]; /* 132..392: DV_STRING answer */
        int32_t nValue;    /* 132: DV_BOOL, DV_INT answer */
    };
} TDrvAttrRequest;

/*
 * TDrvInputEvent: sent with MGR_INPUT_EVENT; input plug-ins send it while
 * handling DM_TIMER on the user-interface thread.
 */
#define DRV_EVENT_PRESSED 1   /* nFlags bit 0: pressed; clear: released */
#define DRV_EVENT_USE_TIME2 2 /* nFlags bit 1: the host copies dwTime2 over dwTime */

/* dwPos: x in the low 16 bits, y in the high 16 bits (root-window pixels). */
#define DRV_MAKE_POS(x, y) ((uint32_t)(((uint32_t)(y) & 0xFFFFu) << 16 | ((uint32_t)(x) & 0xFFFFu)))

typedef struct TDrvInputEvent {
    int32_t nInput;   /* 0: input number 1 to 8 */
    uint32_t dwPos;   /* 4: position, for touch and movepos */
    int32_t nFlags;   /* 8: DRV_EVENT_PRESSED, DRV_EVENT_USE_TIME2 */
    uint32_t dwTime;  /* 12: the shared tick of the event */
    uint32_t dwTime2; /* 16: alternative time */
} TDrvInputEvent;

/*
 * TDrvLockKey: sent with MGR_LOCK and MGR_UNLOCK, from any plug-in thread.
 * The pair (nKey1, nKey2) is the resource; the plug-in keeps the record
 * between the two calls and passes it back unchanged.
 */
typedef struct TDrvLockKey {
    int32_t nKey1;  /* 0: shipped plug-ins: their device number */
    int32_t nKey2;  /* 4: shipped plug-ins: their serial port number */
    int32_t nIndex; /* 8: written by the host at lock time */
} TDrvLockKey;

/*
 * TDrvSendCommand: sent with MGR_SEND_COMMAND, from any plug-in thread. The
 * host copies the text before it returns.
 */
#define DRV_SEND_COMMAND_SIZE 16

typedef struct ZRD_ALIGN8 TDrvSendCommand {
    int32_t nKind;       /* 0: > 0: reference to the stored command with that
                            id; -1: reference to the one named by lpText;
                            0: internal command whose children are the root
                            elements of lpText; < -1: nothing */
    int32_t nReserved;   /* 4: 0 */
    const char *lpText;  /* 8: UTF-8 */
} TDrvSendCommand;

/*
 * TDrvTypedCommand: sent with MGR_SEND_TYPED_COMMAND, from any plug-in
 * thread. The host copies the texts before it returns.
 */
#define DRV_TYPED_COMMAND_SIZE 24

typedef struct ZRD_ALIGN8 TDrvTypedCommand {
    const char *lpType;   /* 0: the command's type attribute (required) */
    const char *lpSendID; /* 8: its sendid attribute; nil or empty: none */
    const char *lpXML;    /* 16: XML whose root elements become the command's
                             children (required) */
} TDrvTypedCommand;

/*
 * Serial-port records: sent by a plug-in through the callback with codes 1025
 * to 1027 and relayed by the host to every loaded plug-in (the asker too), on
 * the asker's thread. szPort is the port's name "\\.\COM%d".
 */
#define DRV_PORT_USERS_SIZE 44
#define DRV_PORT_HANDLE_SIZE 32
#define DRV_PORT_SETTINGS_SIZE 52

typedef struct TDrvPortUsers {
    int32_t cbSize;        /* 0: DRV_PORT_USERS_SIZE */
    int32_t nAllowed;      /* 4: set to 1 by the host before relaying */
    char szPort[16];       /* 8: the port's name */
    int32_t nDataUsers;    /* 24: plug-ins using the data lines */
    int32_t nLineUsers[4]; /* 28..40: plug-ins using each modem-status line */
} TDrvPortUsers;

typedef struct TDrvPortHandle {
    int32_t cbSize;      /* 0: DRV_PORT_HANDLE_SIZE */
    int32_t nReserved;   /* 4: 0 */
    char szPort[16];     /* 8: the port's name */
    uint32_t nProcessID; /* 24: the asker's getpid() */
    int32_t hPort;       /* 28: -1 from the asker; a plug-in of the same
                            process that has the port open writes its POSIX
                            descriptor here. The asker duplicates it at once
                            with fcntl(F_DUPFD_CLOEXEC) and owns only that
                            copy; the writer keeps its own. */
} TDrvPortHandle;

/* Serial parameters of a port (the integer layout of the Windows DCB block). */
#define DRV_SERIAL_BINARY 0x1 /* nFlags bit 0: binary mode */
#define DRV_SERIAL_NOPARITY 0 /* bParity */
#define DRV_SERIAL_ONESTOPBIT 0 /* bStopBits */

typedef struct TDrvSerialParams {
    uint32_t nLength;    /* 0: 28 */
    uint32_t nBaudRate;  /* 4: bits per second */
    uint32_t nFlags;     /* 8: DRV_SERIAL_BINARY; other bits 0 */
    uint16_t wReserved;  /* 12: 0 */
    uint16_t wXonLimit;  /* 14 */
    uint16_t wXoffLimit; /* 16 */
    uint8_t bByteSize;   /* 18: data bits */
    uint8_t bParity;     /* 19: 0 none, 1 odd, 2 even, 3 mark, 4 space */
    uint8_t bStopBits;   /* 20: 0 one, 1 one and a half, 2 two */
    char cXonChar;       /* 21 */
    char cXoffChar;      /* 22 */
    char cErrorChar;     /* 23 */
    char cEofChar;       /* 24 */
    char cEvtChar;       /* 25 */
    uint16_t wReserved1; /* 26: 0 */
} TDrvSerialParams;

typedef struct TDrvPortSettings {
    int32_t cbSize;       /* 0: DRV_PORT_SETTINGS_SIZE */
    int32_t nReserved;    /* 4: 1 */
    char szPort[16];      /* 8: the port's name */
    TDrvSerialParams dcb; /* 24: preset by the asker to 28, 9600 baud, flags 1,
                             8 data bits, no parity, one stop bit, rest 0;
                             each sharer adjusts it to its needs */
} TDrvPortSettings;

#pragma pack(pop)

/* ------------------------------------------------------------------------ */
/* The five exports                                                          */
/* ------------------------------------------------------------------------ */

/*
 * Each export has the shape of its function type below (see
 * ZRD_DECLARE_EXPORTS for a compile-time check of a plug-in's definitions).
 * The host calls them on its user-interface thread, but for the messages
 * that the DM_* table names. They never let an exception out.
 *
 * QuenzaZRDriverInfo(lpInfo)
 *   Also called on a library that is loaded only to be listed. With nil:
 *   answer the size the record needs (DRV_INFO_SIZE(n)); a size below 4 makes
 *   the host refuse the plug-in. Else the host has allocated cbSize bytes:
 *   cbSize below DRV_INFO_SIZE_NO_VERSION(n): fill nothing, answer 0; below
 *   DRV_INFO_SIZE(n): fill all but nManagerVersion and answer
 *   DRV_INFO_SIZE_NO_VERSION(n); else fill it all and answer DRV_INFO_SIZE(n).
 *   The host ignores the second answer. The record stays the host's.
 *
 * QuenzaZRDriver(lpInit)
 *   Once, after load. Store the callback; answer < 0 on failure, else
 *   success (kit plug-ins: API_VERSION). A second call answers 0 and keeps
 *   the first callback.
 *
 * QuenzaDriverOpen(lpOpen)
 *   Once, after QuenzaZRDriver. Answer < 0: an error value, the plug-in is not
 *   open (the host may ask its text with DM_GET_ERROR); else open (kit
 *   plug-ins: their driver ID). A plug-in may relay DM_CLAIM_DEVICE and the
 *   port messages through the callback from here.
 *
 * QuenzaDriverProc(nMsg, lpData)
 *   The driver messages (DM_*), from QuenzaZRDriver until the library is
 *   unloaded: broadcasts, DM_FOCUS and DM_ALWAYS_ACTIVE reach a plug-in also
 *   after its close or a failed open, so it answers them in every state.
 *   DM_GET_ERROR and relayed messages may come on another plug-in's thread
 *   (see the DM_* table).
 *
 * QuenzaDriverClose(nReserved)
 *   Once, nReserved 0. The plug-in ends all its threads and completions
 *   before it returns. The answer is ignored.
 */
typedef int32_t TQuenzaZRDriverInfoFn(TDrvInfo *lpInfo);
typedef int32_t TQuenzaZRDriverFn(const TDrvInit *lpInit);
typedef int32_t TQuenzaDriverOpenFn(const TDrvOpenData *lpOpen);
typedef int32_t TQuenzaDriverCloseFn(int32_t nReserved);

/*
 * Declarations of the five exports, noexcept or not as the plug-in writes
 * them: ZRD_DECLARE_EXPORTS(noexcept) or ZRD_DECLARE_EXPORTS(). Every
 * declaration of a C++ function must agree with its definition on noexcept,
 * so in C++ this header declares nothing by itself: a plug-in
 * writes its exports with ZRD_EXPORT (C linkage, default visibility), and
 * uses this macro to have the compiler check them against the interface. In
 * C the header declares them.
 */
#define ZRD_DECLARE_EXPORTS(except) \
    ZRD_EXPORT int32_t QuenzaZRDriverInfo(TDrvInfo *lpInfo) except; \
    ZRD_EXPORT int32_t QuenzaZRDriver(const TDrvInit *lpInit) except; \
    ZRD_EXPORT int32_t QuenzaDriverOpen(const TDrvOpenData *lpOpen) except; \
    ZRD_EXPORT int32_t QuenzaDriverProc(int32_t nMsg, intptr_t lpData) except; \
    ZRD_EXPORT int32_t QuenzaDriverClose(int32_t nReserved) except

#ifndef __cplusplus
ZRD_DECLARE_EXPORTS();
#endif

/* Export names, for dlsym. */
#define ZRD_EXPORT_INFO "QuenzaZRDriverInfo"
#define ZRD_EXPORT_INIT "QuenzaZRDriver"
#define ZRD_EXPORT_OPEN "QuenzaDriverOpen"
#define ZRD_EXPORT_PROC "QuenzaDriverProc"
#define ZRD_EXPORT_CLOSE "QuenzaDriverClose"

/* ------------------------------------------------------------------------ */
/* Layout pins                                                               */
/* ------------------------------------------------------------------------ */

#define ZRD_PIN(type, field, offset) \
    ZRD_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field " must lie at " #offset)
#define ZRD_SIZE(type, size) ZRD_STATIC_ASSERT(sizeof(type) == (size), "sizeof " #type " must be " #size)
#define ZRD_ALIGNED8(type) ZRD_STATIC_ASSERT(ZRD_ALIGNOF(type) == 8, #type " must be 8-aligned")

ZRD_STATIC_ASSERT(sizeof(void *) == 8 && sizeof(intptr_t) == 8, "this edition is for 64-bit targets");

ZRD_PIN(TDrvType, nDriverType, 0);
ZRD_PIN(TDrvType, nParam, 4);
ZRD_SIZE(TDrvType, 8);

ZRD_PIN(TDrvInfo, cbSize, 0);
ZRD_PIN(TDrvInfo, szFileName, 4);
ZRD_PIN(TDrvInfo, szFriendlyName, 265);
ZRD_PIN(TDrvInfo, szDescription, 329);
ZRD_PIN(TDrvInfo, Reserved1, 585);
ZRD_PIN(TDrvInfo, nLangID, 588);
ZRD_PIN(TDrvInfo, dwFileVersionMS, 592);
ZRD_PIN(TDrvInfo, dwFileVersionLS, 596);
ZRD_PIN(TDrvInfo, dwProductVersionMS, 600);
ZRD_PIN(TDrvInfo, dwProductVersionLS, 604);
ZRD_PIN(TDrvInfo, nAPIVersion, 608);
ZRD_PIN(TDrvInfo, nDriverID, 612);
ZRD_PIN(TDrvInfo, nCapabilities, 616);
ZRD_PIN(TDrvInfo, nManagerFlags, 620);
ZRD_PIN(TDrvInfo, nTypes, 624);
ZRD_PIN(TDrvInfo, Types, 628);
ZRD_PIN(TDrvInfo, nManagerVersion, DRV_INFO_SIZE_NO_VERSION(1));
ZRD_SIZE(TDrvInfo, DRV_INFO_SIZE(1));
ZRD_STATIC_ASSERT(DRV_INFO_SIZE(1) == 640, "one type entry: 640 bytes");

ZRD_PIN(TDrvInit, cbSize, 0);
ZRD_PIN(TDrvInit, nReserved1, 4);
ZRD_PIN(TDrvInit, lpfnCallback, 8);
ZRD_PIN(TDrvInit, nManagerVersion, 16);
ZRD_PIN(TDrvInit, nReserved2, 20);
ZRD_SIZE(TDrvInit, DRV_INIT_SIZE);
ZRD_ALIGNED8(TDrvInit);

ZRD_PIN(TDrvInputTable, nCount, 0);
ZRD_PIN(TDrvInputTable, bEnabled, 4);
ZRD_PIN(TDrvInputTable, nReserved, 36);
ZRD_SIZE(TDrvInputTable, 40);

ZRD_PIN(TDrvOpenData, cbSize, 0);
ZRD_PIN(TDrvOpenData, nReserved, 4);
ZRD_PIN(TDrvOpenData, lpInputs, 8);
ZRD_SIZE(TDrvOpenData, DRV_OPEN_SIZE);
ZRD_ALIGNED8(TDrvOpenData);

ZRD_PIN(TDrvCommand, nDevice, 0);
ZRD_PIN(TDrvCommand, nDataType, 4);
ZRD_PIN(TDrvCommand, szFile, 8);
ZRD_PIN(TDrvCommand, szText, 8);
ZRD_PIN(TDrvCommand, szXML, 8);
ZRD_PIN(TDrvCommand, cbData, 8);
ZRD_PIN(TDrvCommand, nReserved, 12);
ZRD_PIN(TDrvCommand, lpData, 16);
ZRD_SIZE(TDrvCommand, DRV_COMMAND_SIZE);
ZRD_ALIGNED8(TDrvCommand);

ZRD_PIN(TDrvBroadcast, cbSize, 0);
ZRD_PIN(TDrvBroadcast, szMessage, 4);
ZRD_PIN(TDrvBroadcast, szData, 68);
ZRD_SIZE(TDrvBroadcast, DRV_BROADCAST_SIZE);

ZRD_PIN(TDrvErrorText, nError, 0);
ZRD_PIN(TDrvErrorText, cbBuffer, 4);
ZRD_PIN(TDrvErrorText, lpBuffer, 8);
ZRD_SIZE(TDrvErrorText, 16);
ZRD_ALIGNED8(TDrvErrorText);

ZRD_PIN(TDrvCommandDone, hCommand, 0);
ZRD_PIN(TDrvCommandDone, nResult, 4);
ZRD_SIZE(TDrvCommandDone, 8);

ZRD_PIN(TDrvSettingRequest, nDriverID, 0);
ZRD_PIN(TDrvSettingRequest, szName, 4);
ZRD_PIN(TDrvSettingRequest, nType, 68);
ZRD_PIN(TDrvSettingRequest, nValue, 72);
ZRD_PIN(TDrvSettingRequest, szValue, 72);
ZRD_PIN(TDrvSettingRequest, cbBuffer, 72);
ZRD_PIN(TDrvSettingRequest, nDefault, 76);
ZRD_PIN(TDrvSettingRequest, szDefault, 333);
ZRD_PIN(TDrvSettingRequest, Reserved, 594);
ZRD_PIN(TDrvSettingRequest, lpBuffer, 600);
ZRD_PIN(TDrvSettingRequest, lpDefaultXML, 608);
ZRD_SIZE(TDrvSettingRequest, DRV_SETTING_REQUEST_SIZE);
ZRD_ALIGNED8(TDrvSettingRequest);

ZRD_PIN(TDrvDataRequest, szName, 0);
ZRD_PIN(TDrvDataRequest, nType, 64);
ZRD_PIN(TDrvDataRequest, szValue, 68);
ZRD_PIN(TDrvDataRequest, nValue, 68);
ZRD_PIN(TDrvDataRequest, cbBuffer, 68);
ZRD_PIN(TDrvDataRequest, Reserved, 329);
ZRD_PIN(TDrvDataRequest, lpBuffer, 336);
ZRD_SIZE(TDrvDataRequest, DRV_DATA_REQUEST_SIZE);
ZRD_ALIGNED8(TDrvDataRequest);

ZRD_PIN(TDrvAttrRequest, szElement, 0);
ZRD_PIN(TDrvAttrRequest, szAttribute, 64);
ZRD_PIN(TDrvAttrRequest, nType, 128);
ZRD_PIN(TDrvAttrRequest, szValue, 132);
ZRD_PIN(TDrvAttrRequest, nValue, 132);
ZRD_SIZE(TDrvAttrRequest, DRV_ATTR_REQUEST_SIZE);

ZRD_PIN(TDrvInputEvent, nInput, 0);
ZRD_PIN(TDrvInputEvent, dwPos, 4);
ZRD_PIN(TDrvInputEvent, nFlags, 8);
ZRD_PIN(TDrvInputEvent, dwTime, 12);
ZRD_PIN(TDrvInputEvent, dwTime2, 16);
ZRD_SIZE(TDrvInputEvent, 20);

ZRD_PIN(TDrvLockKey, nKey1, 0);
ZRD_PIN(TDrvLockKey, nKey2, 4);
ZRD_PIN(TDrvLockKey, nIndex, 8);
ZRD_SIZE(TDrvLockKey, 12);

ZRD_PIN(TDrvSendCommand, nKind, 0);
ZRD_PIN(TDrvSendCommand, nReserved, 4);
ZRD_PIN(TDrvSendCommand, lpText, 8);
ZRD_SIZE(TDrvSendCommand, DRV_SEND_COMMAND_SIZE);
ZRD_ALIGNED8(TDrvSendCommand);

ZRD_PIN(TDrvTypedCommand, lpType, 0);
ZRD_PIN(TDrvTypedCommand, lpSendID, 8);
ZRD_PIN(TDrvTypedCommand, lpXML, 16);
ZRD_SIZE(TDrvTypedCommand, DRV_TYPED_COMMAND_SIZE);
ZRD_ALIGNED8(TDrvTypedCommand);

ZRD_PIN(TDrvPortUsers, cbSize, 0);
ZRD_PIN(TDrvPortUsers, nAllowed, 4);
ZRD_PIN(TDrvPortUsers, szPort, 8);
ZRD_PIN(TDrvPortUsers, nDataUsers, 24);
ZRD_PIN(TDrvPortUsers, nLineUsers, 28);
ZRD_SIZE(TDrvPortUsers, DRV_PORT_USERS_SIZE);

ZRD_PIN(TDrvPortHandle, cbSize, 0);
ZRD_PIN(TDrvPortHandle, nReserved, 4);
ZRD_PIN(TDrvPortHandle, szPort, 8);
ZRD_PIN(TDrvPortHandle, nProcessID, 24);
ZRD_PIN(TDrvPortHandle, hPort, 28);
ZRD_SIZE(TDrvPortHandle, DRV_PORT_HANDLE_SIZE);

ZRD_PIN(TDrvSerialParams, nLength, 0);
ZRD_PIN(TDrvSerialParams, nBaudRate, 4);
ZRD_PIN(TDrvSerialParams, nFlags, 8);
ZRD_PIN(TDrvSerialParams, wReserved, 12);
ZRD_PIN(TDrvSerialParams, wXonLimit, 14);
ZRD_PIN(TDrvSerialParams, wXoffLimit, 16);
ZRD_PIN(TDrvSerialParams, bByteSize, 18);
ZRD_PIN(TDrvSerialParams, bParity, 19);
ZRD_PIN(TDrvSerialParams, bStopBits, 20);
ZRD_PIN(TDrvSerialParams, cXonChar, 21);
ZRD_PIN(TDrvSerialParams, cXoffChar, 22);
ZRD_PIN(TDrvSerialParams, cErrorChar, 23);
ZRD_PIN(TDrvSerialParams, cEofChar, 24);
ZRD_PIN(TDrvSerialParams, cEvtChar, 25);
ZRD_PIN(TDrvSerialParams, wReserved1, 26);
ZRD_SIZE(TDrvSerialParams, 28);

ZRD_PIN(TDrvPortSettings, cbSize, 0);
ZRD_PIN(TDrvPortSettings, nReserved, 4);
ZRD_PIN(TDrvPortSettings, szPort, 8);
ZRD_PIN(TDrvPortSettings, dcb, 24);
ZRD_SIZE(TDrvPortSettings, DRV_PORT_SETTINGS_SIZE);

#undef ZRD_PIN
#undef ZRD_SIZE
#undef ZRD_ALIGNED8

#endif /* KORVEL_ZRDRIVER_H */
