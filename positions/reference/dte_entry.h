/* The days-to-expiry record that the host copies whole into a plug-in's record: plain C,
 * packed, the same bytes on both sides of the plug-in boundary. The texts have fixed
 * widths, each with room for its closing zero, so every record of the profile file has
 * one size. */
#ifndef KORVU_POSITIONS_DTE_ENTRY_H
#define KORVU_POSITIONS_DTE_ENTRY_H

#include <stddef.h>
#include <stdint.h>

#define DTE_SEGMENT_CHARS 49 /* 48 characters and the closing zero */
#define DTE_TIME_CHARS 17    /* "09:15:AM" and room to spare, with the closing zero */

#pragma pack(push, 1)
typedef struct DTEEntry {
    int32_t RecordNumber;            /* slot of the entry in its file */
    char Segment[DTE_SEGMENT_CHARS]; /* exchange segment, e.g. "NSEFO" */
    char StartTime[DTE_TIME_CHARS];  /* start of trading hours, "hh:mm:AM" */
    char StopTime[DTE_TIME_CHARS];   /* end of trading hours, same form */
    int32_t DaysLimit;               /* the count applies this many whole days before expiry */
    int32_t Interval;                /* minutes between refreshes of the value */
    uint8_t Valid;                   /* set when GetDTEData computed a value; 0 in the table */
    double DaysToExpiry;             /* the value GetDTEData computed; 0 in the table */
} DTEEntry;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(DTEEntry) == 104, "DTEEntry is shared with plug-ins byte for byte");
static_assert(offsetof(DTEEntry, Segment) == 4, "DTEEntry.Segment");
static_assert(offsetof(DTEEntry, StartTime) == 53, "DTEEntry.StartTime");
static_assert(offsetof(DTEEntry, StopTime) == 70, "DTEEntry.StopTime");
static_assert(offsetof(DTEEntry, DaysLimit) == 87, "DTEEntry.DaysLimit");
static_assert(offsetof(DTEEntry, Interval) == 91, "DTEEntry.Interval");
static_assert(offsetof(DTEEntry, Valid) == 95, "DTEEntry.Valid");
static_assert(offsetof(DTEEntry, DaysToExpiry) == 96, "DTEEntry.DaysToExpiry");
#else
_Static_assert(sizeof(DTEEntry) == 104, "DTEEntry is shared with plug-ins byte for byte");
_Static_assert(offsetof(DTEEntry, DaysToExpiry) == 96, "DTEEntry.DaysToExpiry");
#endif

#endif /* KORVU_POSITIONS_DTE_ENTRY_H */
