// Service definitions of the SOAP plug-in: the user-interface service "kwu"
// that the plug-in serves on port 8003 and the platform's event service "evt"
// that it calls. soapcpp2 generates the serializers, the dispatcher, the proxy
// and kwu.wsdl from this file at build time.

//gsoap nstor schema namespace: urn:vel
//gsoap nstor schema form: unqualified
//gsoap nsevt schema namespace: urn:evt
//gsoap nsevt schema form: unqualified
//gsoap nskwu schema namespace: urn:kwu
//gsoap nskwu schema form: unqualified

//gsoap nsevt service name: evt
//gsoap nsevt service style: rpc
//gsoap nsevt service encoding: encoded
//gsoap nsevt service namespace: urn:evt
//gsoap nsevt service location: http://localhost:8004

//gsoap nskwu service name: kwu
//gsoap nskwu service style: rpc
//gsoap nskwu service encoding: encoded
//gsoap nskwu service namespace: urn:kwu
//gsoap nskwu service location: http://localhost:8003

#import "stlvector.h"

// soapcpp2 splits each name at the double underscore into a namespace prefix and a local name, so
// this one stands for xsd:string. The typedef names are thus part of the wire format, and renaming
// one changes the schema. Being a pointer, a text can be null, for instance when the peer leaves
// the element out.
typedef char *xsd__string;
typedef char *xsd__anyURI;
typedef bool xsd__boolean;
typedef short xsd__short;
typedef unsigned short xsd__unsignedShort;
typedef int xsd__int;
typedef unsigned int xsd__unsignedInt;
// 64 bits on each platform, also where long has only 32, so an id above 4294967295 survives.
typedef ULONG64 xsd__unsignedLong;
typedef unsigned char xsd__unsignedByte;
typedef double xsd__double;
typedef float xsd__float;
// time_t counts whole seconds, so any finer part of a time needs a field of its own.
typedef time_t xsd__dateTime;

// gSOAP recognises binary data by the member pair: `__ptr` directly followed by `__size`. Keep
// both names and their order, or the class is serialized as an ordinary structure. The data may
// hold zero bytes, so only `__size` tells where it ends.
class xsd__base64Binary
{
public:
    unsigned char *__ptr;
    int __size;
};

// ---- urn:vel: the platform's events ----

enum nstor__eventType { Rawdata = 0, Algorithm = 1, Alarm = 2, SoapEvent = 3, nstor__eventType__all = 4 };

// The `__all` entry is not the upper bound: docmd (14) and activity (15) lie above its 13, so a
// loop or range check that stops there misses them.
enum nstor__eventSubtype {
    rawdataUnknown = 0, rawdataReed = 1, rawdataVibration = 2, rawdataTemperature = 3,
    rawdataIr = 4, rawdataPir = 5, rawdataLight = 6, rawdataBattery = 7, calendar = 8,
    action = 9, userresponse = 10, cookeralarm = 11, fallalarm = 12, nstor__eventSubtype__all = 13,
    docmd = 14, activity = 15
};

// The numbers rise with urgency, so priorities compare with < and >; a zeroed field reads as low.
enum nstor__alarm_priority { low = 0, medium = 1, high = 2 };

// The derived events inherit these fields, so a change here alters the messages of all of them.
// Type and subtype are plain bytes, not enums: the number travels rather than the name, and values
// outside the enums are accepted on reading.
class nstor__Event
{
public:
    xsd__unsignedLong id;
    xsd__unsignedByte eventType;
    xsd__unsignedByte eventSubtype;
    xsd__dateTime timestamp;
    // Complements the whole seconds of `timestamp`: a quarter of a second past is 250 here.
    xsd__unsignedInt milliseconds;
};

class nstor__Rawdata : public nstor__Event
{
public:
    xsd__double value;
    xsd__unsignedInt nodeId;
    xsd__unsignedByte networkId;
};

class nstor__SoapEvent : public nstor__Event
{
public:
    xsd__boolean pseudosensor;
    // As wide as the `id` of an event, so it can hold one without truncation.
    xsd__unsignedLong referenceId;
    xsd__boolean response;
    xsd__boolean timeout;
    xsd__int wait;
};

class nstor__Algorithm : public nstor__Event
{
public:
    xsd__double value;
};

class nstor__Alarm : public nstor__Event
{
public:
    xsd__unsignedLong referenceId;
    // May be null, unlike the numeric fields around it; test it before use.
    xsd__string text;
    xsd__unsignedByte priority;
    xsd__double value;
    xsd__int timeout;
};

// ---- arrays ----

class ArrayOffloat
{
public:
    xsd__float *__ptr;
    // Counts elements, not bytes: three floats give 3, although they take 12 bytes.
    int __size;
};

class ArrayOfunsignedShort
{
public:
    xsd__unsignedShort *__ptr;
    int __size;
};

class ArrayOfstring
{
public:
    // An array of pointers: besides the array itself, each single entry may be null.
    xsd__string *__ptr;
    int __size;
};

// ---- urn:evt ----

class nsevt__ParameterResult
{
public:
    // Two levels to test before reading: the pointer may be null, and an array that is present may
    // still have a `__size` of 0.
    ArrayOffloat *vect;
    xsd__short mode;
    xsd__unsignedLong timestamp;
    xsd__short status;
};

// ---- urn:kwu: the user-interface service ----

enum nskwu__UIinputId { UIinputId_none = 0, UIinputId_safety = 1 };
enum nskwu__KWUstatus { KWU_OK = 0, KWU_NOK = 1 };
// The order carries the severity: 0 is success, 1 the one warning, and everything from 2 up is
// fatal, so `code >= 2` picks out the fatal ones. A new warning at the end would break such a
// test.
enum nskwu__UI_ErrorCodes {
    UIstatus_OK = 0, UIstatus_WARNING_TIME_SYNCHRONIZATION = 1, UIstatus_FATAL_FAILED_SET_STATE = 2,
    UIstatus_FATAL_FAILED_GET_INPUT = 3, UIstatus_FATAL_INVALID_CONFIG_ID = 4,
    UIstatus_FATAL_INVALID_CONFIG_DATA = 5, UIstatus_FATAL_FAILED_PROPAGATE_STATE = 6,
    UIstatus_FATAL_INVALID_INPUT_ID = 7, UIstatus_FATAL_INVALID_OUPUT_ID = 8,
    UIstatus_FATAL_INVALID_FEEDBACK_ID = 9, UIstatus_FATAL_INVALID_FEEDBACK_DATA = 10,
    UIstatus_FATAL_FAILED_CONFIG_DATA = 11
};
// The platform's module list; 0 is a placeholder.
enum nskwu__ModuleTypeId {
    ModuleTypeId_none = 0, ModuleTypeId_module1 = 1, ModuleTypeId_module2 = 2, ModuleTypeId_module3 = 3,
    ModuleTypeId_module4 = 4, ModuleTypeId_module5 = 5, ModuleTypeId_module6 = 6, ModuleTypeId_module7 = 7,
    ModuleTypeId_module8 = 8, ModuleTypeId_module9 = 9, ModuleTypeId_module10 = 10, ModuleTypeId_module11 = 11,
    ModuleTypeId_module12 = 12, ModuleTypeId_module13 = 13, ModuleTypeId_module14 = 14, ModuleTypeId_module15 = 15
};
// Undocking repeats the five docking states 5 higher: Docking_Failed is 17, UnDocking_Failed 22.
// The Autonomous states have no such block: they are 7, 8, 10, 11 and 30, with waitOK at 9 between
// them, so a range check does not find them.
enum nskwu__UIstate {
    UIstate_none = 0, UIstate_platformMoving = 1, UIstate_nowDocking = 2, UIstate_readyForMoving = 3,
    UIstate_targetReached = 4, UIstate_waitConfirm = 5, UIstate_FFassistance = 6,
    UIstate_Autonomous_Ready = 7, UIstate_Autonomous_InProgress = 8, UIstate_waitOK = 9,
    UIstate_Autonomous_Failed = 10, UIstate_Autonomous_Aborted = 11, UIstate_Manual_InProgress = 12,
    UIstate_Assist_InProgress = 13, UIstate_Docking_Ready = 14, UIstate_Docking_InProgress = 15,
    UIstate_Docking_Completed = 16, UIstate_Docking_Failed = 17, UIstate_Docking_Aborted = 18,
    UIstate_UnDocking_Ready = 19, UIstate_UnDocking_InProgress = 20, UIstate_UnDocking_Completed = 21,
    UIstate_UnDocking_Failed = 22, UIstate_UnDocking_Aborted = 23, UIstate_up = 24, UIstate_down = 25,
    UIstate_left = 26, UIstate_right = 27, UIstate_fire = 28, UIstate_next = 29, UIstate_Autonomous_Done = 30
};

class nskwu__Status
{
public:
    xsd__unsignedLong id;
    xsd__short result;
    xsd__string errorCause;
    // A plain number, not an xsd__dateTime as in the events, so the schema says nothing of its
    // unit.
    xsd__unsignedLong timestamp;
};

class nskwu__Pose
{
public:
    xsd__double x;
    xsd__double y;
    xsd__double phi;
};

class nskwu__Speed
{
public:
    xsd__double v;
    xsd__double w;
};

class nskwu__IPAddress
{
public:
    xsd__unsignedShort A;
    xsd__unsignedShort B;
    xsd__unsignedShort C;
    xsd__unsignedShort D;
    xsd__unsignedShort port;
    xsd__string URIpath;
};

class nskwu__SenderStatus
{
public:
    xsd__unsignedShort senderId;
    xsd__unsignedShort reqCount;
    xsd__unsignedLong timestamp;
};

class nskwu__getUIPictResponse
{
public:
    xsd__base64Binary *pict;
    // A pointer here, so it can be null; the response structs of the operations below hold their
    // status by value, and there it is always present.
    nskwu__Status *status;
};

class nskwu__setUIFeedbackResponse
{
public:
    xsd__boolean confirmed;
    nskwu__Status *status;
};

class nskwu__getUIConfirmationResponse
{
public:
    xsd__boolean confirmed;
    nskwu__Status *status;
};

// ---- operations of the event service ----

struct nsevt__getParameterResponse { nsevt__ParameterResult *getParameterResult; };
// In each operation the last parameter is the response and those before it form the request. The
// int returned is gSOAP's own error code, SOAP_OK or a fault; the outcome the service reports is
// inside the response, so a caller has to check both.
int nsevt__getParameter(xsd__unsignedLong messageId, xsd__short mode, struct nsevt__getParameterResponse &result);

struct nsevt__registerKWUResponse { xsd__short status; };
int nsevt__registerKWU(xsd__unsignedLong messageId, xsd__anyURI addr, xsd__boolean on, struct nsevt__registerKWUResponse &result);

struct nsevt__RawdataResponse { xsd__int response; };
int nsevt__Rawdata(nstor__Rawdata *raw, struct nsevt__RawdataResponse &result);

struct nsevt__soapEventResponse { xsd__int response; };
int nsevt__soapEvent(nstor__SoapEvent *soapEvent, struct nsevt__soapEventResponse &result);

struct nsevt__AlarmResponse { xsd__int response; };
int nsevt__Alarm(nstor__Alarm *alarm, struct nsevt__AlarmResponse &result);

// ---- operations of the user-interface service ----

struct nskwu__changeUISetupResponse { nskwu__Status status; };
int nskwu__changeUISetup(xsd__unsignedLong messageId, xsd__string Id, xsd__string uiSetup, struct nskwu__changeUISetupResponse &result);

struct nskwu__writeUISetupResponse { nskwu__Status status; };
// Takes the same parameters as changeUISetup; only the operation's name tells the two requests
// apart.
int nskwu__writeUISetup(xsd__unsignedLong messageId, xsd__string Id, xsd__string uiSetup, struct nskwu__writeUISetupResponse &result);

struct nskwu__getVersionResponse { xsd__unsignedShort HWversion; xsd__unsignedShort SWversion; nskwu__Status status; };
int nskwu__getVersion(xsd__unsignedLong messageId, struct nskwu__getVersionResponse &result);

struct nskwu__getPowerStatusResponse { xsd__unsignedShort powerstate; xsd__int runtime; nskwu__Status status; };
int nskwu__getPowerStatus(xsd__unsignedLong messageId, struct nskwu__getPowerStatusResponse &result);

struct nskwu__getUIConfigResponse { xsd__string data; nskwu__Status status; };
// gSOAP writes the response after the handler has returned, so `data` must not point at a local
// buffer; memory from the context, as soap_strdup gives, lasts long enough.
int nskwu__getUIConfig(xsd__unsignedLong messageId, xsd__string tag, struct nskwu__getUIConfigResponse &result);

struct nskwu__setConfigResponse { xsd__int response; };
// The checksum travels as ordinary text: the generated code does not compare it with `config`.
int nskwu__setConfig(xsd__string config, xsd__string md5, struct nskwu__setConfigResponse &result);

struct nskwu__getConfigResponse { xsd__string config; xsd__string md5; xsd__int result; };
// The single parameter is the response, so the request carries no data.
int nskwu__getConfig(struct nskwu__getConfigResponse &result);

struct nskwu__showNotificationResponse { xsd__unsignedShort alertId; xsd__int result; };
// The timeout is an unsigned 16-bit number while that of nstor__Alarm is a signed int: a value
// passed from one to the other must lie within 0 to 65535, as -1 would arrive as 65535.
int nskwu__showNotification(xsd__boolean show, xsd__unsignedLong referenceId, xsd__unsignedShort alertType,
    xsd__unsignedShort answerType, xsd__unsignedShort alertPriority, xsd__unsignedShort alertTimeout,
    xsd__string alertText, struct nskwu__showNotificationResponse &result);
