/*
 * Every record and field of the plug-in interface, for comparing the layout
 * that two compilers give the same header. X(record) and X(record, field).
 */
#ifndef KORVEL_PROBE_LAYOUT_FIELDS_H
#define KORVEL_PROBE_LAYOUT_FIELDS_H

#include "plugins/api/zrdriver.h"

/* The caller passes a macro as X, which is expanded once for each record. Nothing separates the
   expansions, so X has to bring its own semicolons. A new record needs an entry here and its
   fields in the list below; one that is left out causes no compile error, it is just missing from
   the comparison. Every line except the last must end with the backslash. */
#define ZRPROBE_RECORDS(X) \
    X(TDrvType) \
    X(TDrvInfo) \
    X(TDrvInit) \
    X(TDrvInputTable) \
    X(TDrvOpenData) \
    X(TDrvCommand) \
    X(TDrvBroadcast) \
    X(TDrvErrorText) \
    X(TDrvCommandDone) \
    X(TDrvSettingRequest) \
    X(TDrvDataRequest) \
    X(TDrvAttrRequest) \
    X(TDrvInputEvent) \
    X(TDrvLockKey) \
    X(TDrvSendCommand) \
    X(TDrvTypedCommand) \
    X(TDrvPortUsers) \
    X(TDrvPortHandle) \
    X(TDrvSerialParams) \
    X(TDrvPortSettings)

/* Grouped by record, in the same order as the list above. X receives the record and the field as
   two arguments, so it can use them both as names and as text. A field that is renamed in the
   header breaks the compilation here, but a field that is added there goes unnoticed until it is
   entered. An array such as Types is listed once, as a whole, and the layout of its elements is
   covered by the entries of their own record. */
#define ZRPROBE_FIELDS(X) \
    X(TDrvType, nDriverType) \
    X(TDrvType, nParam) \
    X(TDrvInfo, cbSize) \
    X(TDrvInfo, szFileName) \
    X(TDrvInfo, szFriendlyName) \
    X(TDrvInfo, szDescription) \
    X(TDrvInfo, Reserved1) \
    X(TDrvInfo, nLangID) \
    X(TDrvInfo, dwFileVersionMS) \
    X(TDrvInfo, dwFileVersionLS) \
    X(TDrvInfo, dwProductVersionMS) \
    X(TDrvInfo, dwProductVersionLS) \
    X(TDrvInfo, nAPIVersion) \
    X(TDrvInfo, nDriverID) \
    X(TDrvInfo, nCapabilities) \
    X(TDrvInfo, nManagerFlags) \
    X(TDrvInfo, nTypes) \
    X(TDrvInfo, Types) \
    X(TDrvInfo, nManagerVersion) \
    X(TDrvInit, cbSize) \
    X(TDrvInit, nReserved1) \
    X(TDrvInit, lpfnCallback) \
    X(TDrvInit, nManagerVersion) \
    X(TDrvInit, nReserved2) \
    X(TDrvInputTable, nCount) \
    X(TDrvInputTable, bEnabled) \
    X(TDrvInputTable, nReserved) \
    X(TDrvOpenData, cbSize) \
    X(TDrvOpenData, nReserved) \
    X(TDrvOpenData, lpInputs) \
    X(TDrvCommand, nDevice) \
    X(TDrvCommand, nDataType) \
    X(TDrvCommand, szFile) \
    X(TDrvCommand, szText) \
    X(TDrvCommand, szXML) \
    X(TDrvCommand, cbData) \
    X(TDrvCommand, nReserved) \
    X(TDrvCommand, lpData) \
    X(TDrvBroadcast, cbSize) \
    X(TDrvBroadcast, szMessage) \
    X(TDrvBroadcast, szData) \
    X(TDrvErrorText, nError) \
    X(TDrvErrorText, cbBuffer) \
    X(TDrvErrorText, lpBuffer) \
    X(TDrvCommandDone, hCommand) \
    X(TDrvCommandDone, nResult) \
    X(TDrvSettingRequest, nDriverID) \
    X(TDrvSettingRequest, szName) \
    X(TDrvSettingRequest, nType) \
    X(TDrvSettingRequest, nValue) \
    X(TDrvSettingRequest, szValue) \
    X(TDrvSettingRequest, cbBuffer) \
    X(TDrvSettingRequest, nDefault) \
    X(TDrvSettingRequest, szDefault) \
    X(TDrvSettingRequest, Reserved) \
    X(TDrvSettingRequest, lpBuffer) \
    X(TDrvSettingRequest, lpDefaultXML) \
    X(TDrvDataRequest, szName) \
    X(TDrvDataRequest, nType) \
    X(TDrvDataRequest, szValue) \
    X(TDrvDataRequest, nValue) \
    X(TDrvDataRequest, cbBuffer) \
    X(TDrvDataRequest, Reserved) \
    X(TDrvDataRequest, lpBuffer) \
    X(TDrvAttrRequest, szElement) \
    X(TDrvAttrRequest, szAttribute) \
    X(TDrvAttrRequest, nType) \
    X(TDrvAttrRequest, szValue) \
    X(TDrvAttrRequest, nValue) \
    X(TDrvInputEvent, nInput) \
    X(TDrvInputEvent, dwPos) \
    X(TDrvInputEvent, nFlags) \
    X(TDrvInputEvent, dwTime) \
    X(TDrvInputEvent, dwTime2) \
    X(TDrvLockKey, nKey1) \
    X(TDrvLockKey, nKey2) \
    X(TDrvLockKey, nIndex) \
    X(TDrvSendCommand, nKind) \
    X(TDrvSendCommand, nReserved) \
    X(TDrvSendCommand, lpText) \
    X(TDrvTypedCommand, lpType) \
    X(TDrvTypedCommand, lpSendID) \
    X(TDrvTypedCommand, lpXML) \
    X(TDrvPortUsers, cbSize) \
    X(TDrvPortUsers, nAllowed) \
    X(TDrvPortUsers, szPort) \
    X(TDrvPortUsers, nDataUsers) \
    X(TDrvPortUsers, nLineUsers) \
    X(TDrvPortHandle, cbSize) \
    X(TDrvPortHandle, nReserved) \
    X(TDrvPortHandle, szPort) \
    X(TDrvPortHandle, nProcessID) \
    X(TDrvPortHandle, hPort) \
    X(TDrvSerialParams, nLength) \
    X(TDrvSerialParams, nBaudRate) \
    X(TDrvSerialParams, nFlags) \
    X(TDrvSerialParams, wReserved) \
    X(TDrvSerialParams, wXonLimit) \
    X(TDrvSerialParams, wXoffLimit) \
    X(TDrvSerialParams, bByteSize) \
    X(TDrvSerialParams, bParity) \
    X(TDrvSerialParams, bStopBits) \
    X(TDrvSerialParams, cXonChar) \
    X(TDrvSerialParams, cXoffChar) \
    X(TDrvSerialParams, cErrorChar) \
    X(TDrvSerialParams, cEofChar) \
    X(TDrvSerialParams, cEvtChar) \
    X(TDrvSerialParams, wReserved1) \
    X(TDrvPortSettings, cbSize) \
    X(TDrvPortSettings, nReserved) \
    X(TDrvPortSettings, szPort) \
    X(TDrvPortSettings, dcb)

#ifdef __cplusplus
#include <cstddef>
#include <cstdio>
#include <string>

/* The layout as the compiler of the including file sees it: one line per
 * record ("<record> size <n> align <n>") and field ("<record>.<field> offset
 * <n> size <n>"). */
inline std::string ZrProbeLayoutText()
{
    /* Collects the lines in list order, all records first and then all fields. Two builds of the
       same lists therefore give texts that can be compared line by line, and a differing line
       names the record or field concerned. */
    std::string text;
    /* Used again for each line. snprintf cuts off what does not fit, and even the longest record
       and field names listed leave plenty of room in 160 characters. */
    char line[160];
/* #R turns the record's name into text, while sizeof and alignof take the type itself. If a record
   consisted of two 4-byte integers with 4-byte alignment, its line would end in "size 8 align 4".
   The macro holds two full statements, so it can be expanded many times in a row without a
   separator. */
#define ZRPROBE_RECORD_LINE(R)                                                                     \
    std::snprintf(line, sizeof line, "%s size %zu align %zu\n", #R, sizeof(R), alignof(R));      \
    text += line;
/* The operand of sizeof is not evaluated, so the null pointer only serves to name the field's type
   and is not followed. For an array the size is that of the whole array. In a record of two 4-byte
   integers, the second field would be shown with "offset 4 size 4". */
#define ZRPROBE_FIELD_LINE(R, F)                                                                   \
    std::snprintf(line, sizeof line, "%s.%s offset %zu size %zu\n", #R, #F, offsetof(R, F),      \
                  sizeof(static_cast<R *>(nullptr)->F));                                          \
    text += line;
    /* These two lines expand to one pair of statements for each entry of the lists. The helper
       macros are removed right after them, so they do not reach the files that include this
       header. */
    ZRPROBE_RECORDS(ZRPROBE_RECORD_LINE)
    ZRPROBE_FIELDS(ZRPROBE_FIELD_LINE)
#undef ZRPROBE_RECORD_LINE
#undef ZRPROBE_FIELD_LINE
    return text;
}
#endif

#endif
