/* The whole interface between KORVU64R and a plug-in: everything a plug-in includes.
 *
 * Plain C, so that nothing of either side's C++ run time (classes, containers, strings,
 * exceptions) ever crosses between the program and a library built apart from it. Wide
 * text is char16_t (two bytes a character, as the records and messages carry it), records
 * are packed with their sizes checked below, lists and buffers the host fills are sinks
 * the plug-in gives, and windows are opaque handles.
 *
 * A plug-in:
 *   - is "Plugin/<name>.so", built with hidden symbols and -Wl,-Bsymbolic, so that its own
 *     copies of shared code never bind to the program's;
 *   - writes KORVU_PLUGIN_DECLARE_VERSION() once in one source file;
 *   - exports the optional entry points below it needs, by exactly these names;
 *   - binds the host functions below by name from the main program: dlsym(dlopen(NULL, ...)).
 *
 * Messages are tag-value messages: a 10-byte header ('#', tag 1, 2-byte mode, '#', tag
 * 10001, 2-byte body length), then fields of '#', a 16-bit tag and a value whose width
 * follows from the tag's range; tag 10002 carries the 16-bit message code and tag 65535 ends
 * each element of a repeated group. Every integer is little-endian.
 *
 * Threads: every entry point and callback runs on the thread named beside it; the host
 * takes no lock around a call into a plug-in, so a plug-in guards its own state. No
 * exception may leave a plug-in: a callback that throws is switched off for the rest of the
 * process, and an entry point that throws while the library loads ends its load.
 */
#ifndef KORVU_PLUGIN_API_H
#define KORVU_PLUGIN_API_H

#include <stdint.h>

#include <stddef.h>

#ifdef __cplusplus
#include <uchar.h>
extern "C" {
#define KORVU_STATIC_ASSERT(condition, text) static_assert(condition, text)
#else
#include <uchar.h>
#define KORVU_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif

/* ---- versions ------------------------------------------------------------------------ */

/* The five numbers GetPluginVersion reports. The host refuses a plug-in whose major
 * version differs, whose component or widget-library version is older than the host
 * accepts, or which asks for a newer host than this one. */
#define KORVU_PLUGIN_MAJOR_VERSION 3
#define KORVU_HOST_COMPONENT_VERSION 315 /* the host's component library */
#define KORVU_HOST_MFC_VERSION 116       /* the host's widget library (Qt Widgets) */
#define KORVU_MIN_PLUGIN_COMPONENT_VERSION 312
#define KORVU_MIN_PLUGIN_MFC_VERSION 75

/* The product version a plug-in file carries, read from the file by the plug-in inventory
 * without loading it: an ELF note (owner "KORVU", type 1) in an allocated note section, so
 * it stays in the loaded segments' note list even after strip. The descriptor is two
 * NUL-padded texts: the product version ("1.0.0.2": dotted decimal parts, compared part by
 * part with the server's list) and a file description. A file without the note has an
 * empty version and is never offered an update. */
#define KORVU_VERSION_NOTE_OWNER "KORVU"
#define KORVU_VERSION_NOTE_TYPE 1
#define KORVU_VERSION_NOTE_VERSION_BYTES 32
#define KORVU_VERSION_NOTE_DESCRIPTION_BYTES 64
typedef struct KorvuVersionNote {
    uint32_t ownerSize;      /* 6: the owner and its NUL */
    uint32_t descriptorSize; /* 96 */
    uint32_t type;           /* KORVU_VERSION_NOTE_TYPE */
    char owner[8];           /* the owner, padded to 4 bytes */
    char productVersion[KORVU_VERSION_NOTE_VERSION_BYTES];
    char description[KORVU_VERSION_NOTE_DESCRIPTION_BYTES];
} KorvuVersionNote;
KORVU_STATIC_ASSERT(sizeof(KorvuVersionNote) == 116, "KorvuVersionNote is 116 bytes");

/* The one product-version declaration of a plug-in (or the program), in one source file. A
 * text longer than its field does not compile in C++; it is never cut silently. */
#define KORVU_DECLARE_VERSION_NOTE(productVersionText, descriptionText)            \
    __attribute__((section(".note.korvu.version"), used,                           \
                   aligned(4))) static const KorvuVersionNote korvuVersionNote = { \
        6,                                                                         \
        KORVU_VERSION_NOTE_VERSION_BYTES + KORVU_VERSION_NOTE_DESCRIPTION_BYTES,   \
        KORVU_VERSION_NOTE_TYPE,                                                   \
        KORVU_VERSION_NOTE_OWNER,                                                  \
        productVersionText,                                                        \
        descriptionText}

/* ---- opaque handles ---------------------------------------------------------------- */

typedef struct KorvuWindowTag* KorvuWindow; /* one of the host's or a plug-in's windows */
/* A callback or window as a message carries it (the callback and window fields): an id the host
 * gave for it through KorvuRegisterCallback or KorvuRegisterWindow, never an address. */
typedef uint64_t KorvuHandleId;

/* ---- messages ------------------------------------------------------------------------ */

/* A message the host hands to a plug-in: valid only during the call; copy what you keep.
 * Read fields from bytes[position] on and write the position back where you stopped; the
 * host carries it on to the next reader. */
typedef struct KorvuMessageView {
    const uint8_t* bytes;
    uint32_t length;
    uint32_t position;
    uint16_t code; /* the message code (tag 10002); 0 for an unframed start-up reply */
    uint16_t reserved[3];
} KorvuMessageView;

/* A message a plug-in hands to the host: the plain bytes it built (header and fields, in
 * mode 0), finished or not. The host finishes it in place (writes the body length into the
 * header), so the bytes may have changed after the call; the plug-in keeps and frees them. */
typedef struct KorvuMessage {
    uint8_t* bytes;
    uint32_t length; /* bytes written, header included */
    uint32_t reserved;
} KorvuMessage;

/* Message codes of a plug-in's load and registration, as uint16_t. The
 * registration messages GetDllInfo appends: */
#define KORVU_CODE_IDENTITY ((uint16_t)30004)             /* name, copyright, description */
#define KORVU_CODE_MENU_COMMANDS ((uint16_t)30005)        /* the plug-in's menu commands */
#define KORVU_CODE_SERVER_CALLBACKS ((uint16_t)30006)     /* a callback and the server codes it takes */
#define KORVU_CODE_PLUGIN_CALLBACKS ((uint16_t)30007)     /* a callback and the plug-in codes it takes */
#define KORVU_CODE_STARTUP_REQUESTS ((uint16_t)30008)     /* a callback and the start-up replies it asks */
#define KORVU_CODE_BROADCAST_CALLBACKS ((uint16_t)30027)  /* a callback and the broadcast codes it takes */
/* The start-up questions (sent, or asked through KORVU_CODE_STARTUP_REQUESTS) and the
 * host's replies: */
#define KORVU_CODE_EXCHANGES_REQUEST ((uint16_t)30009)
#define KORVU_CODE_EXCHANGES ((uint16_t)30010) /* the enabled exchanges */
#define KORVU_CODE_EXCHANGE_LIST_REQUEST ((uint16_t)30011)
#define KORVU_CODE_EXCHANGE_LIST ((uint16_t)30012) /* the tradable exchanges */
#define KORVU_CODE_USER_ID_REQUEST ((uint16_t)30013)
#define KORVU_CODE_USER_ID ((uint16_t)30014)
#define KORVU_CODE_LOGIN_NAME_REQUEST ((uint16_t)32009)
#define KORVU_CODE_LOGIN_NAME ((uint16_t)32010)
/* The host's greeting, handed to OnMessage once after the version check. */
#define KORVU_CODE_HOST_INIT ((uint16_t)30026)
/* An entry of the binary log, offered to the plug-ins' message callbacks. */
#define KORVU_CODE_LOG_RECORD ((uint16_t)32039)

/* ---- sinks: where the host puts what a call returns ---------------------------------- */

/* A growable byte buffer of the plug-in (registration messages, answers). append returns
 * 0 when the buffer cannot take the bytes (nothing taken). */
typedef struct KorvuByteSink {
    void* context;
    int (*append)(void* context, const void* bytes, uint32_t length);
    uint8_t stop; /* set by the host: the plug-in may stop appending */
    uint8_t reserved[7];
} KorvuByteSink;

/* A list of wide texts (one call per text; length in characters, no terminator). */
typedef struct KorvuTextSink {
    void* context;
    void (*append)(void* context, const char16_t* text, uint32_t length);
} KorvuTextSink;

/* A list of records or of fixed-width narrow texts: one call per item, its bytes copied. */
typedef struct KorvuRecordSink {
    void* context;
    void (*append)(void* context, const void* record, uint32_t size);
} KorvuRecordSink;

/* A list of pointers into host stores (live records; never freed by the plug-in). */
typedef struct KorvuPointerSink {
    void* context;
    void (*append)(void* context, const void* record);
} KorvuPointerSink;

/* Fixed-width narrow texts side by side (count texts of width bytes each). */
typedef struct KorvuFixedTexts {
    const char* texts;
    uint32_t width;
    uint32_t count;
} KorvuFixedTexts;

/* ---- records ------------------------------------------------------------------------- */

#pragma pack(push, 1)

/* A font as the host's settings keep it (92 bytes). */
typedef struct KorvuLogFont {
    int32_t lfHeight;
    int32_t lfWidth;
    int32_t lfEscapement;
    int32_t lfOrientation;
    int32_t lfWeight;
    uint8_t lfItalic;
    uint8_t lfUnderline;
    uint8_t lfStrikeOut;
    uint8_t lfCharSet;
    uint8_t lfOutPrecision;
    uint8_t lfClipPrecision;
    uint8_t lfQuality;
    uint8_t lfPitchAndFamily;
    char16_t lfFaceName[32];
} KorvuLogFont;

/* A calendar time (16 bytes). */
typedef struct KorvuSystemTime {
    uint16_t wYear;
    uint16_t wMonth; /* 1-12 */
    uint16_t wDayOfWeek;
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
} KorvuSystemTime;

/* A contract: exchange and security id, each NUL-terminated (98 bytes). */
typedef struct KorvuContractKey {
    char Exchange[49];
    char SecurityID[49];
} KorvuContractKey;

/* The 7 bytes that open every market-data datagram and every quote and index record. */
typedef struct KorvuBroadCastPacketHeader {
    char Magic[2];   /* "KO" */
    uint8_t Flag;    /* 1: the bytes after the header are LZO1X-compressed */
    uint16_t Length; /* the whole packet or record, header included */
    uint16_t Code;   /* 5000 quote record, 5003 index record */
} KorvuBroadCastPacketHeader;

/* One price level of the depth (16 bytes). */
typedef struct KorvuDepthLevel {
    double Price;
    int32_t Qty;
    int32_t Extra; /* set by the server, carried unchanged */
} KorvuDepthLevel;

/* The quote record of one contract (370 bytes): the server's bytes as they arrive, the one
 * record every quote road carries. The depth and arrival callbacks, GetDepth and the single
 * snapshot hand its whole depth; a watch subscription (the watch callback, GetWatch) hands
 * the same record, of which only the touchline counts: the best levels Bid[0] and Ask[0],
 * the header, key, times, prices and totals. A watch record the server sent as tag-value
 * fields has the rest of the depth zero. */
typedef struct KorvuBroadCastRecord {
    KorvuBroadCastPacketHeader Header; /* in records the program builds: length 370, code 5000 */
    int32_t Reserved7;
    KorvuContractKey Key;
    uint32_t UpdateTime;
    uint8_t Reserved113;
    KorvuDepthLevel Bid[5]; /* best first; Bid[0] is the best buy price and quantity */
    KorvuDepthLevel Ask[5]; /* best first; Ask[0] is the best sell price and quantity */
    int32_t Volume;
    double LTP;
    int32_t LTQty;
    uint32_t TradedTime;
    double ATP;
    uint8_t Reserved302[8];
    double Open;
    double High;
    double Low;
    double Close;
    int32_t OpenInt;
    double LTLow;
    double LTHigh;
    double Value; /* traded value */
} KorvuBroadCastRecord;

/* The other market records as the broadcast client keeps them: the contract key of the
 * index record sits at byte 11, that of the TER record at byte 0. */
typedef struct KorvuIndexRecord {
    uint8_t Header[11];
    KorvuContractKey Key;
    uint8_t Values[93];
} KorvuIndexRecord;

typedef struct KorvuTerRecord {
    KorvuContractKey Key;
    double Value40109;
    double Value40110;
} KorvuTerRecord;

typedef struct KorvuBroadCastEventRecord {
    uint8_t Bytes[104];
} KorvuBroadCastEventRecord;

/* The trade record, also the filter of the position queries (1,128 bytes). */
typedef struct KorvuTradeRecord {
    uint8_t Bytes[1128];
} KorvuTradeRecord;

/* The security master's record of one contract (1,232 bytes), as the host's store keeps it
 * and the master questions hand it out (their Result). The host rewrites live records
 * while the feed runs: read a live one through KorvuCopyMasterRecord. */
typedef struct KorvuMasterRecord {
    int32_t RecordNo;     /* slot in the master file; 0 is the header record */
    int32_t Sequence;     /* server's sequence number of this version */
    char Exchange[49];    /* first half of the contract key */
    char SecurityID[49];  /* second half of the contract key */
    char Field55146[49];
    char Field55147[49];
    char ScriptID[65];  /* 55392: contract name, key of the name index */
    char Field55443[65];
    int32_t InstrumentTypeCode;  /* computed from SecurityType, never encoded */
    int32_t InstrumentGroup;     /* computed from InstrumentTypeCode, never encoded */
    char SecurityType[17];
    char Symbol[33];
    char ScriptName[49];  /* 55107 */
    int64_t ExpiryTime;   /* 0 or less: no expiry; header record: the file's stamp */
    int64_t Field50012;
    char ExpiryDate[33];
    char ExpiryKey[17];      /* 55154: stands for the expiry in index keys when set */
    int32_t OptionTypeCode;  /* computed from OptionType, never encoded */
    char OptionType[17];
    double StrikePrice;
    char StrikeText[25];  /* 55196 */
    double Multiplier;
    double TickSize;
    double UpperBand;  /* 40005 */
    double LowerBand;  /* 40006 */
    double Field40007;
    char BaseCurrency[17];   /* 55128 */
    char SettleCurrency[17]; /* 55133 */
    uint8_t Deleted;        /* 1: withdrawn; kept in the store, out of the indexes */
    char StrikePattern[9];  /* 55169 */
    uint8_t PriceDecimals;
    double PrevClose;  /* 40036 */
    double Field40118;
    double QtyMultiplier;
    char Field55190[33];
    char SecondSymbol[49];  /* 55307 */
    uint8_t Field5002;
    uint8_t Field5012;
    uint8_t Field5050;
    uint8_t Field5059;
    uint8_t Reserved756[42];
    char UnderlyingName[17];  /* 55320: group key of the group index */
    uint8_t Reserved815[8];
    char Field55324[49];
    char Field55323[33];
    double Field40073;
    double Field40074;
    char QuoteExchange[49];    /* 55326: second segment name; Exchange when empty */
    char QuoteSecurityID[49];  /* 55327: second security id; SecurityID when empty */
    double Field40105;
    int32_t Field20124;
    uint64_t Field30003;
    uint8_t PreferredFlag;  /* 5060: preference flag when UnderlyingName is empty */
    int32_t Field20135;
    char ImportType[129]; /* 55366 */
    char CaText[11];  /* 55444: reported by the event list when set */
    double Field40034;
    double Field40111;
    double PrevOpenInterest;  /* 40112 */
    uint8_t MonthlyExpiry;    /* 129 */
    uint8_t WeeklyExpiry;     /* 130 */
    uint8_t Reserved1210[4];
    uint8_t Field5098;
    int32_t Field20171;
    int32_t Field20173;
    uint8_t UnderlyingPreferredFlag;  /* 5108: preference flag when UnderlyingName is set */
    int64_t UpdateStamp;              /* an older version never replaces a newer one */
} KorvuMasterRecord;

/* The underlying master's record UnderLineMasterRequest answers with, read in place (laid
 * out below, after its key). Volatility records are read in place through the host's store
 * layouts and never copied by size, so they stay opaque here. */
typedef struct KorvuUnderlyingRecord KorvuUnderlyingRecord;
/* The end-of-day position record handed to OnEOD. */
typedef struct KorvuEodPositionRecord KorvuEodPositionRecord;

/* Texts of the request records: wide, NUL-terminated, at most 63 characters. */
#define KORVU_REQUEST_TEXT_CHARS 64

/* A question to the master stores (GetMasterRequest, SymbolInfoMasterRequest,
 * OptVolatilityRequest). Some kinds rewrite the texts (upper case, a security id). */
typedef struct KorvuMasterRequest {
    int32_t Kind;
    int32_t Reserved;
    const KorvuMasterRecord* Result; /* the single-record kinds' answer */
    char16_t Exchange[KORVU_REQUEST_TEXT_CHARS];
    char16_t InstrumentType[KORVU_REQUEST_TEXT_CHARS];
    char16_t Symbol[KORVU_REQUEST_TEXT_CHARS];
    char16_t Expiry[KORVU_REQUEST_TEXT_CHARS];
    char16_t OptionType[KORVU_REQUEST_TEXT_CHARS];
    char16_t Strike[KORVU_REQUEST_TEXT_CHARS];
    char16_t Filter[KORVU_REQUEST_TEXT_CHARS];
    char16_t SecurityId[KORVU_REQUEST_TEXT_CHARS];
    char16_t Underlying[KORVU_REQUEST_TEXT_CHARS];
} KorvuMasterRequest;

/* A question to the closing-price store (BhavCopyReq). */
typedef struct KorvuBhavCopyRequest {
    int32_t Kind;
    int32_t Reserved;
    int64_t Date;
    const void* Result;
    char16_t Exchange[KORVU_REQUEST_TEXT_CHARS];
    char16_t InstrumentType[KORVU_REQUEST_TEXT_CHARS];
    char16_t Symbol[KORVU_REQUEST_TEXT_CHARS];
    char16_t Expiry[KORVU_REQUEST_TEXT_CHARS];
    char16_t OptionType[KORVU_REQUEST_TEXT_CHARS];
    char16_t Strike[KORVU_REQUEST_TEXT_CHARS];
    char16_t Filter[KORVU_REQUEST_TEXT_CHARS];
} KorvuBhavCopyRequest;

/* The key of UnderLineMasterRequest: exchange, instrument type, symbol, expiry text. */
typedef struct KorvuUnderlyingKey {
    char Exchange[49];
    char InstrumentType[17];
    char Symbol[33];
    char Expiry[33];
} KorvuUnderlyingKey;

/* The underlying master's record of one contract (552 bytes), the host's store record read
 * in place: aligned as the host's compiler lays it out, so its padding is spelled out. The
 * three legs are the contract's underlyings by volatility source (future, synthetic, the
 * third); a leg whose Symbol is empty names none. */
#define KORVU_UNDERLYING_LEGS 3
struct KorvuUnderlyingRecord {
    int32_t RecordNumber;
    int32_t Sequence;
    KorvuUnderlyingKey Key;   /* the contract's own */
    uint8_t Reserved140[4];   /* Stamp's alignment */
    int64_t Stamp;            /* the header slot: the file's time stamp */
    KorvuUnderlyingKey Legs[KORVU_UNDERLYING_LEGS];
    uint8_t Deleted;
    uint8_t Reserved549[3];   /* the record's alignment */
};

/* The days-to-expiry entry GetDTEData fills: the days-to-expiry profile's record, byte
 * for byte (104 bytes). Times are "hh:mm:AM" texts. */
typedef struct KorvuDTEEntry {
    int32_t RecordNumber;
    char Segment[49];
    char StartTime[17];
    char StopTime[17];
    int32_t DaysLimit;
    int32_t Interval;
    uint8_t Valid; /* set when DaysToExpiry holds a value */
    double DaysToExpiry;
} KorvuDTEEntry;

#pragma pack(pop)

KORVU_STATIC_ASSERT(sizeof(KorvuDTEEntry) == 104, "KorvuDTEEntry is 104 bytes");
KORVU_STATIC_ASSERT(sizeof(KorvuLogFont) == 92, "KorvuLogFont is 92 bytes");
KORVU_STATIC_ASSERT(sizeof(KorvuSystemTime) == 16, "KorvuSystemTime is 8 x 16 bits");
KORVU_STATIC_ASSERT(sizeof(KorvuContractKey) == 98, "KorvuContractKey is 98 bytes");
KORVU_STATIC_ASSERT(sizeof(KorvuBroadCastPacketHeader) == 7 && offsetof(KorvuBroadCastPacketHeader, Flag) == 2 &&
                        offsetof(KorvuBroadCastPacketHeader, Length) == 3 &&
                        offsetof(KorvuBroadCastPacketHeader, Code) == 5,
                    "KorvuBroadCastPacketHeader: magic, flag, length, code in 7 bytes");
KORVU_STATIC_ASSERT(sizeof(KorvuDepthLevel) == 16, "KorvuDepthLevel is 16 bytes");
KORVU_STATIC_ASSERT(sizeof(KorvuBroadCastRecord) == 370, "KorvuBroadCastRecord is 370 bytes");
KORVU_STATIC_ASSERT(offsetof(KorvuBroadCastRecord, Reserved7) == 7 && offsetof(KorvuBroadCastRecord, Key) == 11 &&
                        offsetof(KorvuBroadCastRecord, UpdateTime) == 109 &&
                        offsetof(KorvuBroadCastRecord, Reserved113) == 113 && offsetof(KorvuBroadCastRecord, Bid) == 114 &&
                        offsetof(KorvuBroadCastRecord, Ask) == 194 && offsetof(KorvuBroadCastRecord, Volume) == 274,
                    "KorvuBroadCastRecord: header, key, update time, depth and volume at their offsets");
KORVU_STATIC_ASSERT(offsetof(KorvuBroadCastRecord, LTP) == 278 && offsetof(KorvuBroadCastRecord, LTQty) == 286 &&
                        offsetof(KorvuBroadCastRecord, TradedTime) == 290 && offsetof(KorvuBroadCastRecord, ATP) == 294 &&
                        offsetof(KorvuBroadCastRecord, Reserved302) == 302 &&
                        offsetof(KorvuBroadCastRecord, Open) == 310 && offsetof(KorvuBroadCastRecord, High) == 318 &&
                        offsetof(KorvuBroadCastRecord, Low) == 326 && offsetof(KorvuBroadCastRecord, Close) == 334,
                    "KorvuBroadCastRecord: last trade, average and day prices at their offsets");
KORVU_STATIC_ASSERT(offsetof(KorvuBroadCastRecord, OpenInt) == 342 && offsetof(KorvuBroadCastRecord, LTLow) == 346 &&
                        offsetof(KorvuBroadCastRecord, LTHigh) == 354 && offsetof(KorvuBroadCastRecord, Value) == 362,
                    "KorvuBroadCastRecord: open interest, life range and traded value at their offsets");
KORVU_STATIC_ASSERT(sizeof(KorvuMasterRecord) == 1232, "KorvuMasterRecord is 1,232 bytes");
KORVU_STATIC_ASSERT(offsetof(KorvuMasterRecord, RecordNo) == 0 &&
                        offsetof(KorvuMasterRecord, Sequence) == 4 &&
                        offsetof(KorvuMasterRecord, Exchange) == 8 &&
                        offsetof(KorvuMasterRecord, SecurityID) == 57 &&
                        offsetof(KorvuMasterRecord, Field55146) == 106 &&
                        offsetof(KorvuMasterRecord, Field55147) == 155,
                    "KorvuMasterRecord: RecordNo to Field55147 at their offsets");
KORVU_STATIC_ASSERT(offsetof(KorvuMasterRecord, ScriptID) == 204 &&
                        offsetof(KorvuMasterRecord, Field55443) == 269 &&
                        offsetof(KorvuMasterRecord, InstrumentTypeCode) == 334 &&
                        offsetof(KorvuMasterRecord, InstrumentGroup) == 338 &&
                        offsetof(KorvuMasterRecord, SecurityType) == 342 &&
                        offsetof(KorvuMasterRecord, Symbol) == 359,
                    "KorvuMasterRecord: ScriptID to Symbol at their offsets");
KORVU_STATIC_ASSERT(offsetof(KorvuMasterRecord, ScriptName) == 392 &&
                        offsetof(KorvuMasterRecord, ExpiryTime) == 441 &&
                        offsetof(KorvuMasterRecord, Field50012) == 449 &&
                        offsetof(KorvuMasterRecord, ExpiryDate) == 457 &&
                        offsetof(KorvuMasterRecord, ExpiryKey) == 490 &&
                        offsetof(KorvuMasterRecord, OptionTypeCode) == 507,
                    "KorvuMasterRecord: ScriptName to OptionTypeCode at their offsets");
KORVU_STATIC_ASSERT(offsetof(KorvuMasterRecord, OptionType) == 511 &&
                        offsetof(KorvuMasterRecord, StrikePrice) == 528 &&
                        offsetof(KorvuMasterRecord, StrikeText) == 536 &&
                        offsetof(KorvuMasterRecord, Multiplier) == 561 &&
                        offsetof(KorvuMasterRecord, TickSize) == 569 &&
                        offsetof(KorvuMasterRecord, UpperBand) == 577,
                    "KorvuMasterRecord: OptionType to UpperBand at their offsets");
KORVU_STATIC_ASSERT(offsetof(KorvuMasterRecord, LowerBand) == 585 &&
                        offsetof(KorvuMasterRecord, Field40007) == 593 &&
                        offsetof(KorvuMasterRecord, BaseCurrency) == 601 &&
                        offsetof(KorvuMasterRecord, SettleCurrency) == 618 &&
                        offsetof(KorvuMasterRecord, Deleted) == 635 &&
                        offsetof(KorvuMasterRecord, StrikePattern) == 636,
                    "KorvuMasterRecord: LowerBand to StrikePattern at their offsets");
KORVU_STATIC_ASSERT(offsetof(KorvuMasterRecord, PriceDecimals) == 645 &&
                        offsetof(KorvuMasterRecord, PrevClose) == 646 &&
                        offsetof(KorvuMasterRecord, Field40118) == 654 &&
                        offsetof(KorvuMasterRecord, QtyMultiplier) == 662 &&
                        offsetof(KorvuMasterRecord, Field55190) == 670 &&
                        offsetof(KorvuMasterRecord, SecondSymbol) == 703,
                    "KorvuMasterRecord: PriceDecimals to SecondSymbol at their offsets");
KORVU_STATIC_ASSERT(offsetof(KorvuMasterRecord, Field5002) == 752 &&
                        offsetof(KorvuMasterRecord, Field5012) == 753 &&
                        offsetof(KorvuMasterRecord, Field5050) == 754 &&
                        offsetof(KorvuMasterRecord, Field5059) == 755 &&
                        offsetof(KorvuMasterRecord, Reserved756) == 756 &&
                        offsetof(KorvuMasterRecord, UnderlyingName) == 798,
                    "KorvuMasterRecord: Field5002 to UnderlyingName at their offsets");
KORVU_STATIC_ASSERT(offsetof(KorvuMasterRecord, Reserved815) == 815 &&
                        offsetof(KorvuMasterRecord, Field55324) == 823 &&
                        offsetof(KorvuMasterRecord, Field55323) == 872 &&
                        offsetof(KorvuMasterRecord, Field40073) == 905 &&
                        offsetof(KorvuMasterRecord, Field40074) == 913 &&
                        offsetof(KorvuMasterRecord, QuoteExchange) == 921,
                    "KorvuMasterRecord: Reserved815 to QuoteExchange at their offsets");
KORVU_STATIC_ASSERT(offsetof(KorvuMasterRecord, QuoteSecurityID) == 970 &&
                        offsetof(KorvuMasterRecord, Field40105) == 1019 &&
                        offsetof(KorvuMasterRecord, Field20124) == 1027 &&
                        offsetof(KorvuMasterRecord, Field30003) == 1031 &&
                        offsetof(KorvuMasterRecord, PreferredFlag) == 1039 &&
                        offsetof(KorvuMasterRecord, Field20135) == 1040,
                    "KorvuMasterRecord: QuoteSecurityID to Field20135 at their offsets");
KORVU_STATIC_ASSERT(offsetof(KorvuMasterRecord, ImportType) == 1044 &&
                        offsetof(KorvuMasterRecord, CaText) == 1173 &&
                        offsetof(KorvuMasterRecord, Field40034) == 1184 &&
                        offsetof(KorvuMasterRecord, Field40111) == 1192 &&
                        offsetof(KorvuMasterRecord, PrevOpenInterest) == 1200 &&
                        offsetof(KorvuMasterRecord, MonthlyExpiry) == 1208,
                    "KorvuMasterRecord: ImportType to MonthlyExpiry at their offsets");
KORVU_STATIC_ASSERT(offsetof(KorvuMasterRecord, WeeklyExpiry) == 1209 &&
                        offsetof(KorvuMasterRecord, Reserved1210) == 1210 &&
                        offsetof(KorvuMasterRecord, Field5098) == 1214 &&
                        offsetof(KorvuMasterRecord, Field20171) == 1215 &&
                        offsetof(KorvuMasterRecord, Field20173) == 1219 &&
                        offsetof(KorvuMasterRecord, UnderlyingPreferredFlag) == 1223,
                    "KorvuMasterRecord: WeeklyExpiry to UnderlyingPreferredFlag at their offsets");
KORVU_STATIC_ASSERT(offsetof(KorvuMasterRecord, UpdateStamp) == 1224,
                    "KorvuMasterRecord: UpdateStamp to UpdateStamp at their offsets");
KORVU_STATIC_ASSERT(sizeof(KorvuIndexRecord) == 202, "KorvuIndexRecord is 202 bytes");
KORVU_STATIC_ASSERT(sizeof(KorvuTerRecord) == 114, "KorvuTerRecord is 114 bytes");
KORVU_STATIC_ASSERT(sizeof(KorvuBroadCastEventRecord) == 104, "KorvuBroadCastEventRecord is 104 bytes");
KORVU_STATIC_ASSERT(sizeof(KorvuTradeRecord) == 1128, "KorvuTradeRecord is 1,128 bytes");
KORVU_STATIC_ASSERT(sizeof(KorvuMasterRequest) == 16 + 9 * 2 * KORVU_REQUEST_TEXT_CHARS,
                    "KorvuMasterRequest: kind, result, nine texts");
KORVU_STATIC_ASSERT(sizeof(KorvuBhavCopyRequest) == 24 + 7 * 2 * KORVU_REQUEST_TEXT_CHARS,
                    "KorvuBhavCopyRequest: kind, date, result, seven texts");
KORVU_STATIC_ASSERT(sizeof(KorvuUnderlyingKey) == 132, "KorvuUnderlyingKey is 132 bytes");
KORVU_STATIC_ASSERT(offsetof(KorvuUnderlyingKey, InstrumentType) == 49 && offsetof(KorvuUnderlyingKey, Symbol) == 66 &&
                        offsetof(KorvuUnderlyingKey, Expiry) == 99,
                    "KorvuUnderlyingKey: exchange, instrument type, symbol, expiry at their offsets");
KORVU_STATIC_ASSERT(sizeof(KorvuUnderlyingRecord) == 552, "KorvuUnderlyingRecord is 552 bytes");
KORVU_STATIC_ASSERT(offsetof(KorvuUnderlyingRecord, Sequence) == 4 && offsetof(KorvuUnderlyingRecord, Key) == 8 &&
                        offsetof(KorvuUnderlyingRecord, Stamp) == 144 && offsetof(KorvuUnderlyingRecord, Legs) == 152 &&
                        offsetof(KorvuUnderlyingRecord, Deleted) == 548,
                    "KorvuUnderlyingRecord: number, sequence, key, stamp, legs and deleted flag at their offsets");

/* ---- callbacks a plug-in gives the host ------------------------------------------------ */

/* Server, plug-in, start-up, broadcast and reply messages. Only the offering of plug-in
 * messages reads the result: 0 = taken, offer it to nobody else. */
typedef int (*KorvuMessageCallback)(KorvuMessageView* message);
/* A menu command or its shortcut was chosen (UI thread). */
typedef void (*KorvuCommandCallback)(void);
/* An item the plug-in added to a host menu was chosen (UI thread). */
typedef void (*KorvuHostMenuCallback)(const char16_t* menuName, const char16_t* caption);
/* A plug-in timer ticked (UI thread). */
typedef void (*KorvuTimerCallback)(unsigned timerId);
/* Drained records of a subscribed contract (UI thread). */
typedef void (*KorvuWatchCallback)(const KorvuBroadCastRecord* record);
typedef void (*KorvuDepthCallback)(const KorvuBroadCastRecord* record);
typedef void (*KorvuIndexCallback)(const KorvuIndexRecord* record);
/* afterKey points 98 bytes into the record, behind its contract key. */
typedef void (*KorvuTerCallback)(const char* afterKey, const KorvuTerRecord* record);
/* A depth record as it arrives (a receive thread). */
typedef void (*KorvuArrivalCallback)(const KorvuBroadCastRecord* record);
/* An event record of the contract (broadcast receive thread). */
typedef void (*KorvuEventCallback)(const char* contractKey, const KorvuBroadCastEventRecord* record);
/* A plug-in's handler of one subscription type (PluginSubscribeBroadCastfun; UI thread). */
typedef void (*KorvuTypeHandler)(const KorvuBroadCastRecord* record);
/* The property pane asks a plug-in to fill its list, and tells it of a change (UI thread);
 * the list and property are the pane's, opaque here. */
typedef void (*KorvuPropertyFillCallback)(void* propertyList, void* context);
typedef void (*KorvuPropertyChangeCallback)(void* property, void* context);

/* ---- entry points a plug-in exports --------------------------------------------------- */

/* Required. Called first, right after the library is loaded; write the five numbers. A
 * library without it, or whose numbers the host refuses, is unloaded. */
typedef void (*KorvuGetPluginVersionFn)(int* major, int* componentVersion, int* mfcVersion,
                                        int* minHostComponentVersion, int* minHostMfcVersion);
/* Optional. Called once after the version check with the host's greeting (code 30026):
 * the binary log's handle (30002, for KorvuLogBin*), the load value (20128) and the user
 * type (20169). The result is ignored. UI thread. */
typedef int (*KorvuOnMessageFn)(KorvuMessageView* message);
/* Optional. Called once after OnMessage: append registration messages, finished, back to
 * back, to buffer. UI thread. */
typedef void (*KorvuGetDllInfoFn)(KorvuByteSink* buffer, uint8_t* flag);
/* Optional. Called once when the post-login downloads have ended. UI thread. */
typedef void (*KorvuOnPluginLoadCompleteFn)(void);
/* Optional. Called once right after the registration messages were read: make windows. */
typedef void (*KorvuCreateDllBarFn)(void);
/* Optional; looked up and kept, never called: log-out and close arrive as messages
 * 30023 and 30024. */
typedef void (*KorvuOnApplicaionLogoutFn)(void);
typedef void (*KorvuOnApplicaionCloseFn)(void);

/* An entry point's declaration: a plain C name, visible though the library hides the rest. */
#ifdef __cplusplus
#define KORVU_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define KORVU_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

/* An entry point's definition head, e.g. KORVU_PLUGIN_ENTRY(OnMessage)(KorvuMessageView* message)
 * { ... }. A misspelt name names no result type, so it does not compile instead of being
 * skipped at load. In a plug-in's own build (KORVU_PLUGIN_SIDE defined) every entry point is
 * also declared with its type, so a definition of another type does not compile either; the
 * host leaves them undeclared, having an OnMessage of its own. */
typedef void KorvuEntryResult_GetPluginVersion;
typedef int KorvuEntryResult_OnMessage;
typedef void KorvuEntryResult_GetDllInfo;
typedef void KorvuEntryResult_OnPluginLoadComplete;
typedef void KorvuEntryResult_CreateDllBar;
typedef void KorvuEntryResult_OnApplicaionLogout;
typedef void KorvuEntryResult_OnApplicaionClose;
#define KORVU_PLUGIN_ENTRY(name) KORVU_PLUGIN_EXPORT KorvuEntryResult_##name name
/* An entry point's name as the loader looks it up: a name that is no entry point does not compile. */
#define KORVU_PLUGIN_ENTRY_NAME(name) ((void)sizeof(KorvuEntryResult_##name*), #name)

#ifdef KORVU_PLUGIN_SIDE
KORVU_PLUGIN_EXPORT void GetPluginVersion(int* major, int* componentVersion, int* mfcVersion,
                                          int* minHostComponentVersion, int* minHostMfcVersion);
KORVU_PLUGIN_EXPORT int OnMessage(KorvuMessageView* message);
KORVU_PLUGIN_EXPORT void GetDllInfo(KorvuByteSink* buffer, uint8_t* flag);
KORVU_PLUGIN_EXPORT void OnPluginLoadComplete(void);
KORVU_PLUGIN_EXPORT void CreateDllBar(void);
KORVU_PLUGIN_EXPORT void OnApplicaionLogout(void);
KORVU_PLUGIN_EXPORT void OnApplicaionClose(void);
#endif

/* The one version declaration of a plug-in: defines its GetPluginVersion. A plug-in is
 * built against this header, so the versions it was built with are the host's own (315,
 * 116), and the oldest host it accepts is the oldest the host accepts of a plug-in (312, 75). */
#define KORVU_PLUGIN_DECLARE_VERSION()                                                              \
    KORVU_PLUGIN_ENTRY(GetPluginVersion)(int* major, int* componentVersion, int* mfcVersion,        \
                                         int* minHostComponentVersion, int* minHostMfcVersion)      \
    {                                                                                               \
        *major = KORVU_PLUGIN_MAJOR_VERSION;                                                        \
        *componentVersion = KORVU_HOST_COMPONENT_VERSION;                                           \
        *mfcVersion = KORVU_HOST_MFC_VERSION;                                                       \
        *minHostComponentVersion = KORVU_MIN_PLUGIN_COMPONENT_VERSION;                              \
        *minHostMfcVersion = KORVU_MIN_PLUGIN_MFC_VERSION;                                          \
    }

/* ---- host functions a plug-in binds by name from the main program ---------------------
 * Each runs on the caller's thread. Types are given as pointer types to bind with dlsym. */

/* Handles for messages. */
typedef KorvuHandleId (*KorvuRegisterCallbackFn)(const void* callback);
typedef KorvuHandleId (*KorvuRegisterWindowFn)(KorvuWindow window);
/* The binary log named by tag 30002 of the greeting: a message entry, a text entry. */
typedef int (*KorvuLogBinWriteMessageFn)(KorvuHandleId log, const void* bytes, uint32_t length, int32_t kind);
typedef int (*KorvuLogBinWriteTextFn)(KorvuHandleId log, const char* text);

/* Settings, time, calendar and state. */
typedef int32_t (*GetDefualtPropertyBOOLFn)(const char16_t* caption, const int32_t* defaultValue);
typedef uint8_t (*GetDefualtPropertyBoolFn)(const char16_t* caption, const uint8_t* defaultValue);
typedef int32_t (*GetDefualtPropertyColorFn)(const char16_t* caption, const int32_t* defaultValue);
typedef KorvuLogFont (*GetDefualtPropertyFontFn)(const char16_t* caption, const KorvuLogFont* defaultValue);
typedef int32_t (*GetDefualtPropertyIntFn)(const char16_t* caption, const int32_t* defaultValue);
typedef void (*GetDefualtPropertyCStringFn)(const char16_t* caption, const char16_t* defaultValue,
                                            KorvuTextSink* result);
typedef double (*GetDefualtPropertyDoubleFn)(const char16_t* caption, const double* defaultValue);
typedef void (*GetOrderLotQtyFn)(KorvuTextSink* result);
typedef uint8_t (*DefaultwatchShowFn)(void);
typedef uint8_t (*IsLocalTradeFn)(void);
typedef uint8_t (*IsExpiryCloseFn)(void);
typedef void (*NetPositionExcelOpenFn)(void);
typedef int64_t (*VRKGetTimeFn)(int64_t* time);
typedef void (*VRKGetLocalTimeFn)(KorvuSystemTime* time);
typedef int32_t (*IsWorkingDayFn)(const char16_t* exchange, const int64_t* time);
typedef int64_t (*GetPreviousWorkingDayFn)(const char16_t* exchange, const int32_t* segment);
typedef uint8_t (*IsKORVULoginFn)(void);
typedef uint8_t (*GetPreOpenFn)(void);
typedef int32_t (*GetOrderNoFn)(void);
typedef uint8_t (*ModifyOrderQtyCheckFn)(const char* orderKey, const int32_t* orderNumber, const int32_t* first,
                                         const int32_t* second);
typedef uint8_t (*PasswordVerificationFn)(void);
typedef void (*LogFn)(const char* text);
typedef void (*OnMessageFn)(KorvuMessage* message, KorvuByteSink* answer);

/* Live market data. */
/* The cached records are copied into the caller's record under the cache's lock (they
 * change and go while the feed runs): 1 when there was one, 0 (out untouched) when not. */
typedef uint8_t (*GetWatchFn)(const KorvuContractKey* key, KorvuBroadCastRecord* out);
typedef uint8_t (*GetDepthFn)(const KorvuContractKey* key, KorvuBroadCastRecord* out);
typedef uint8_t (*GetSyncDepthFn)(KorvuArrivalCallback callback, KorvuBroadCastRecord* record,
                                  const KorvuContractKey* key);
typedef void (*SendWatchBroadCastRequestFn)(KorvuWatchCallback callback, const KorvuBroadCastRecord* record);
typedef void (*SendDepthBroadCastRequestFn)(KorvuDepthCallback callback, const KorvuBroadCastRecord* record);
typedef void (*SendIndexBroadCastRequestFn)(KorvuIndexCallback callback, const KorvuBroadCastRecord* record);
typedef uint8_t (*TERBCastRequestFn)(KorvuTerCallback callback, const KorvuContractKey* key, double* out,
                                     uint8_t remove);
typedef void (*SendFilterBroadCastRequestFn)(KorvuEventCallback callback, const KorvuContractKey* key, uint8_t remove);
typedef uint8_t (*PluginSubscribeBroadCastScriptFn)(KorvuTypeHandler function, const int32_t* type,
                                                    const KorvuContractKey* key);
typedef void (*PluginSubscribeBroadCastfunFn)(KorvuTypeHandler function, const int32_t* type);
typedef uint8_t (*SingleBroadCastRequestFn)(KorvuBroadCastRecord* record);
typedef uint8_t (*SendToDataFeedFn)(KorvuMessage* message);
typedef void (*GetEventListFn)(KorvuPointerSink* out, const char16_t* exchange);

/* Masters and reference data. */
typedef int32_t (*GetMasterRequestFn)(KorvuMasterRequest* request, KorvuTextSink* list, const int32_t* limit);
typedef int32_t (*SymbolInfoMasterRequestFn)(KorvuMasterRequest* request, KorvuTextSink* list);
typedef int32_t (*OptVolatilityRequestFn)(KorvuMasterRequest* request, KorvuTextSink* list);
typedef const KorvuUnderlyingRecord* (*UnderLineMasterRequestFn)(const KorvuUnderlyingKey* key);
typedef int32_t (*BhavCopyReqFn)(KorvuBhavCopyRequest* request, KorvuTextSink* list);
typedef void (*GetUsermasterFn)(KorvuRecordSink* list);
typedef double (*GetExchangeInterestRateFn)(const char* exchange, const char* instrumentType, double* rate);
typedef void (*GetDTEDataFn)(const KorvuMasterRecord* record, KorvuDTEEntry* entry);

/* Positions, trades, bars and messaging. Position rows and trade records arrive one by one
 * through the record sink, as copies. */
typedef void (*GetNetPositionsFn)(const KorvuTradeRecord* filter, const int32_t* view, KorvuRecordSink* rows);
typedef void (*GetNetPositionsOAFn)(const KorvuTradeRecord* filter, const int32_t* view, KorvuRecordSink* rows,
                                    uint8_t* branch);
typedef void (*GetNetPositionComboFn)(const KorvuTradeRecord* filter, const int32_t* view,
                                      const KorvuFixedTexts* combinations, KorvuRecordSink* rows);
typedef uint8_t (*GetNetPositionClientIDFn)(const int32_t* view, char* clientId /* 21 bytes */);
typedef uint8_t (*CheckUserEODPosFn)(const char* id /* 20 characters */);
typedef int64_t (*OnTradeFn)(const KorvuTradeRecord* trade, const int32_t* view);
typedef double (*OnEODFn)(const KorvuEodPositionRecord* record);
typedef int32_t (*GetLocalTradesFn)(const char* name /* 32 characters */, KorvuRecordSink* trades);
typedef int64_t (*SendToAccessFn)(KorvuMessage* message);
typedef int32_t (*GetPluginBarIDFn)(const char16_t* pluginName, const char16_t* barName);
typedef void (*SetPluginBarNameFn)(const int32_t* id, const char16_t* pluginName, const char16_t* barName);
typedef void (*PluginRemoveBarIDFn)(const int32_t* id, const char16_t* pluginName);
/* Sets of 33- or 21-character texts: each text arrives once through the sink. */
typedef void (*InsertPluginIDFn)(KorvuRecordSink* set, const int32_t* view);
typedef void (*InsertStrategyNameFn)(KorvuRecordSink* set, const int32_t* view);
typedef void (*InsertClientDealerFn)(KorvuRecordSink* set, const int32_t* view);
typedef int32_t (*PluginDataSendFn)(KorvuMessage* message);
typedef int32_t (*OnManualTradeMessageFn)(KorvuMessage* message);

/* Focus history. */
typedef void (*ApplicationFocusFn)(KorvuWindow window, uint8_t remove);
typedef KorvuWindow (*GetPrevFocusFn)(KorvuWindow window);

/* A name plug-ins bind that this host does not export (the pointer stays null). */
typedef void (*M2MDisplayFn)(void);

/* A master record the master questions handed out (their Result), copied whole under the
 * host's guard of that record: the session rewrites live records while the feed runs, so
 * a record read in place could be half old, half new. size is KORVU_MASTER_RECORD_BYTES;
 * 1 when copied, 0 (out untouched) for a null record or another size. Any thread. */
#define KORVU_MASTER_RECORD_BYTES 1232 /* sizeof(KorvuMasterRecord) */
typedef int32_t (*KorvuCopyMasterRecordFn)(const KorvuMasterRecord* record, void* out, uint32_t size);

/* The host's settings trees (the program's settings and workspace files), key by key. A
 * path is a key path of names separated by '\'; flags: */
#define KORVU_SETTINGS_ADMIN 1u     /* the settings tree; without it the workspace tree */
#define KORVU_SETTINGS_READ_ONLY 2u /* refuse every change */
#define KORVU_SETTINGS_CREATE 4u    /* make the key (and the keys above it) when missing */
/* Value types of Read and Write and the bytes of each: the UTF-8 text (no terminator), a
 * 4-byte int32 or uint32, a rectangle of four int32 (left, top, right, bottom). */
#define KORVU_SETTINGS_TEXT 0
#define KORVU_SETTINGS_INT32 1
#define KORVU_SETTINGS_UINT32 2
#define KORVU_SETTINGS_RECT 3
/* Each answers 1 when done, 0 when not (no such key or value, a read-only or refused call).
 * The trees belong to the host's UI thread: a call from any other thread is refused and
 * logged. OpenKey: the key exists (or, with KORVU_SETTINGS_CREATE, was made). Read: the
 * value arrives through out in one call. ListSubKeys: one call per sub-key name.
 * Delete: the value of that name under the key, or with a null name the key itself. */
typedef int32_t (*KorvuSettingsOpenKeyFn)(const char* path, uint32_t flags);
typedef int32_t (*KorvuSettingsReadFn)(const char* path, uint32_t flags, const char* name, int32_t type,
                                       KorvuRecordSink* out);
typedef int32_t (*KorvuSettingsWriteFn)(const char* path, uint32_t flags, const char* name, int32_t type,
                                        const void* value, uint32_t size);
typedef int32_t (*KorvuSettingsListSubKeysFn)(const char* path, uint32_t flags, KorvuRecordSink* names);
typedef int32_t (*KorvuSettingsDeleteFn)(const char* path, uint32_t flags, const char* name);

/* Replies and bars named by the ids messages carry.
 * CallReply: hands a finished message (built in mode 0) to the callback whose id a request
 * carried (its tag 30002), on the caller's thread, before it returns: 1 when the id names a
 * live callback, 0 when not (nothing is called). The plug-in keeps and frees the bytes.
 * CloseDockingBar: asks the main window to close one of the plug-in's docking bars, named by
 * its window id (KorvuRegisterWindow of the dock or of its content): the window takes it out
 * of the focus history and deletes it later, on the UI thread. The caller must not touch the
 * bar after a 1; 0 when there is no main window to ask. Any thread. */
typedef int32_t (*KorvuCallReplyFn)(KorvuHandleId callback, KorvuMessage* reply);
typedef int32_t (*KorvuCloseDockingBarFn)(KorvuHandleId window);

/* A file the plug-in found damaged, for the host's one notice of the damaged files: the
 * file, where the plug-in kept its old copy (empty: none could be kept), and what is wrong
 * and what the plug-in loaded instead; UTF-8 texts ending with a zero. The plug-in has
 * logged it already. Optional: a host without it tells the user nothing. Any thread. */
typedef void (*KorvuReportDamagedFileFn)(const char* file, const char* keptAs, const char* what);

/* Docking a plug-in's bar. A bar is a QDockWidget parented to the host's main window, its bar
 * id (GetPluginBarID) in its "controlId" property, named here by the id KorvuRegisterWindow gave
 * it. UI thread (a call from another thread is refused and logged, and answers 0). */
#define KORVU_LAYOUT_NOT_LOADED (-1) /* the workspace layout has not loaded yet */
#define KORVU_LAYOUT_LACKS_BAR 0     /* the loaded layout does not hold the bar's id (or no such window) */
#define KORVU_LAYOUT_SHOWS_BAR 1     /* the loaded layout holds the bar and shows it */
#define KORVU_LAYOUT_HIDES_BAR 2     /* the loaded layout holds the bar hidden */
/* Registers the bar with the frame's dock manager now (CMainFrame::RegisterDockingPane) and
 * answers what the loaded layout says of it (one of KORVU_LAYOUT_*). */
typedef int32_t (*KorvuRegisterDockingBarFn)(KorvuHandleId window);
/* Makes the bar a tabbed document (CTabGroupArea::ControlBarToTabbedDocument): 1 done, 0 not. */
typedef int32_t (*KorvuMakeTabbedDocumentFn)(KorvuHandleId window);
/* Sets the title of the bar's tab (SetPageTitle of PageOfPane): 1 done, 0 not a tab. */
typedef int32_t (*KorvuSetTabbedDocumentTitleFn)(KorvuHandleId window, const char16_t* title);
/* 1 when the bar is a tabbed document (PageOfPane finds it), else 0. */
typedef int32_t (*KorvuIsTabbedDocumentFn)(KorvuHandleId window);

/* The property pane's list as a plug-in fills it, and a changed property as it reads it:
 * the opaque pointers its fill and change callbacks were handed, on the UI thread during
 * the callback. An item is known by its id. Texts end with a zero; a text value holds at
 * most KORVU_PROPERTY_TEXT_CHARS - 1 characters. Each call gives 1, or 0 when the list or
 * property is null, the kind unknown, or no item has the id. */
#define KORVU_PROPERTY_TEXT_CHARS 256
enum {
    KORVU_PROPERTY_TEXT = 0,         /* free text */
    KORVU_PROPERTY_CHOICE = 1,       /* text from the options, typing allowed */
    KORVU_PROPERTY_FIXED_CHOICE = 2, /* text from the options only */
    KORVU_PROPERTY_COLOR = 3,        /* a COLORREF in number; -1 its "Default" */
    KORVU_PROPERTY_FONT = 4,
    KORVU_PROPERTY_INT = 5,
    KORVU_PROPERTY_BOOL = 6 /* number 0 or 1 */
};
typedef struct KorvuPropertyValue {
    int32_t kind;
    int32_t number;
    KorvuLogFont font;
    char16_t text[KORVU_PROPERTY_TEXT_CHARS];
} KorvuPropertyValue;
typedef struct KorvuPropertyItem {
    uint32_t id;
    int32_t automaticColor; /* a colour's "Default" */
    const char16_t* caption;
    const char16_t* description;
    /* Choices, each ended by a zero, the list by an empty one; null for none. */
    const char16_t* options;
    KorvuPropertyValue start;
} KorvuPropertyItem;
/* Clear empties the list; AddGroup appends a group, AddItem an item to the last group (a
 * group first when there is none); SetValue replaces the value of the item with the id;
 * Read gives a changed property's id and value. */
typedef int32_t (*KorvuPropertyClearFn)(void* list);
typedef int32_t (*KorvuPropertyAddGroupFn)(void* list, const char16_t* name);
typedef int32_t (*KorvuPropertyAddItemFn)(void* list, const KorvuPropertyItem* item);
typedef int32_t (*KorvuPropertySetValueFn)(void* list, uint32_t id, const KorvuPropertyValue* value);
typedef int32_t (*KorvuPropertyReadFn)(void* property, uint32_t* id, KorvuPropertyValue* value);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KORVU_PLUGIN_API_H */
