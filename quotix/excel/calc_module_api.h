#pragma once
// The table of plain C functions through which the plug-in drives the Calc module, a shared
// library of its own that links the office's UNO runtime. The plug-in opens it with dlopen
// and looks up one symbol, so the plug-in loads and runs where the office is missing. No C++
// exception crosses this table: every function answers a code and, where it says so, a line
// of text for the user.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KORVU_CALC_API_VERSION 1
#define KORVU_CALC_ENTRY "korvu_calc_module"

enum KorvuCalcAnswer {
    KORVU_CALC_DONE = 0,
    // The document or the office went away; every call answers this until Release.
    KORVU_CALC_DETACHED = 1,
    KORVU_CALC_FAILED = 2,
};

typedef struct KorvuCalcSession KorvuCalcSession;

typedef struct KorvuCalcOptions {
    // The pipe the office accepts on: the per-user name, or the test's own.
    const char* PipeName;
    // Nonzero: start an office when nobody listens (a display is there to show it).
    int MayStartOffice;
    // How long to wait for an office that was started to take the pipe.
    int StartBoundMilliseconds;
    // Nonzero: documents are opened without a window (a headless office, as in tests, which
    // ends when asked to show one).
    int HiddenDocuments;
} KorvuCalcOptions;

typedef struct KorvuCalcApi {
    int Version;
    // One session per watch; all of a process's sessions share one bridge to the office.
    KorvuCalcSession* (*Create)(const KorvuCalcOptions* options);
    void (*Destroy)(KorvuCalcSession* session);
    // Connects (starting the office when allowed and waiting for it within the bound).
    int (*Attach)(KorvuCalcSession* session, char* reason, size_t reasonSize);
    int (*OpenWorkbook)(KorvuCalcSession* session, const char* folder, const char* name, char* reason,
                        size_t reasonSize);
    int (*SelectSheet)(KorvuCalcSession* session, const char* name, char* reason, size_t reasonSize);
    // Writes are gathered and sent at Flush (and Resume), adjacent cells as one range.
    int (*WriteText)(KorvuCalcSession* session, int row, int column, const char* text, size_t length);
    int (*WriteNumber)(KorvuCalcSession* session, int row, int column, double value, int twoDecimals);
    int (*Clear)(KorvuCalcSession* session, int row, int column);
    int (*Suspend)(KorvuCalcSession* session);
    int (*Resume)(KorvuCalcSession* session);
    int (*Flush)(KorvuCalcSession* session);
    // Lets go of the document and sheet; the office and the document stay open.
    void (*Release)(KorvuCalcSession* session);
    // Any thread: ends every wait for a starting office at once (the plug-in is stopping).
    void (*Abandon)(void);
} KorvuCalcApi;

typedef const KorvuCalcApi* (*KorvuCalcEntry)(int version);

#ifdef __cplusplus
}
#endif
