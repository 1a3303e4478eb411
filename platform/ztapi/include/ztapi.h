/* Object-bus client library (stand-in).
 *
 * Conventions:
 *  - Every call returning ZtStatus gives 0 on success, else a status word
 *    (ZT_E_* below, or a status injected by the configuration description).
 *  - Lists of object ids (DbGetObjects, ObGetChildObjects,
 *    ObGetParentObjects) are one malloc'd array the caller releases with
 *    _ZtFree; the array is never null on success, also for a count of 0.
 *  - A property found with PsFindProperty is one block (record and value)
 *    that the caller releases with _ZtFree. Property sets are released with
 *    PsDestroyPropset. _ZtFree(NULL) does nothing.
 *  - ObId is 16 opaque bytes passed by value; ObCompareId tells whether two
 *    ids name one object. Ids are only valid within the connection that made
 *    them.
 *  - The connection is process-wide: ClCreateDatabase opens it (and loads
 *    the configuration it serves), ClDisconnect closes it; after that every
 *    query fails with ZT_E_NOTCONNECTED; a second ClDisconnect is harmless.
 *  - Single-threaded, like its callers.
 *  - The configuration is read from the description file "/etc/zt/simconfig.cfg"
 *    (or the path in the environment variable ZT_OBJBUS_DESC); see
 *    docs/ztapi.md and docs/cfgdesc.md.
 */
#ifndef ZTAPI_H
#define ZTAPI_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZTAPI_EXPORT __attribute__((visibility("default")))

typedef uint32_t ZtStatus;
typedef uint32_t ClHandle; /* client handle */
typedef uint32_t DbHandle; /* database handle */

#define ZT_S_OK 0u
#define ZT_E_NOTFOUND 0x81000002u     /* no such property, object or class entry */
#define ZT_E_NODATABASE 0x81000003u   /* the description cannot be loaded */
#define ZT_E_NOMETHOD 0x81000006u     /* the object offers no such provider method */
#define ZT_E_NOTCONNECTED 0x81000008u /* no connection, or a stale handle */
#define ZT_E_OUTOFMEMORY 0x8100000eu
#define ZT_E_ACCESSDENIED 0x81000054u
#define ZT_E_INVALIDARG 0x81000057u

typedef struct ObId {
    unsigned char ob_bytes[16];
} ObId;

typedef struct ZtGuid {
    uint32_t g_data1;
    uint16_t g_data2;
    uint16_t g_data3;
    unsigned char g_data4[8];
} ZtGuid;

/* Property type codes. */
#define PS_TYPE_BOOLEAN 1 /* signed byte, true is 1 */
#define PS_TYPE_UINT32 2
#define PS_TYPE_BITS32 3  /* read like PS_TYPE_UINT32 */
#define PS_TYPE_UINT64 5  /* two 32-bit words, high word first */
#define PS_TYPE_STRING 6  /* ps_value is the narrow string */
#define PS_TYPE_WSTRING 7 /* ps_value is the wide string */

/* A typed property: the type code is the second 32-bit word; ps_value points
 * at the value (for strings it is the string). */
typedef struct PsProperty {
    uint32_t ps_size;  /* bytes of the value */
    uint32_t ps_type;  /* PS_TYPE_* */
    uint32_t ps_count; /* 1, or the characters of a string */
    uint32_t ps_flags; /* 0 */
    void *ps_value;
} PsProperty;

typedef struct PsPropsetRec *PsPropset;

/* The client record handed to ClRegisterClient. */
typedef int (*ClCallback)(void *, void *, void *, void *);
typedef struct ClClientInfo {
    const char *ci_name;
    ClCallback ci_control;
    ClCallback ci_init;
    ClCallback ci_shutdown;
    ClCallback ci_getattr;
    ClCallback ci_changenotify;
    void *ci_reserved;
} ClClientInfo;

/* Interface id of the volume manager provider. */
ZTAPI_EXPORT extern const ZtGuid zmpt_ztvm_guid;

ZTAPI_EXPORT ZtStatus ClStartup(void);
ZTAPI_EXPORT ZtStatus ClShutdown(void);
/* Loads the description and opens the connection. */
ZTAPI_EXPORT ZtStatus ClCreateDatabase(uint32_t flags, ClHandle *client, DbHandle *db);
ZTAPI_EXPORT ZtStatus ClRegisterClient(ClHandle client, DbHandle db, ClClientInfo *info, uint32_t *provider);
ZTAPI_EXPORT ZtStatus ClUnregisterClient(DbHandle db, const char *name, uint32_t flags);
ZTAPI_EXPORT ZtStatus ClDisconnect(ClHandle client, DbHandle db, uint32_t flags);

/* Class names: "zmpt_ztvm_<word>" names the objects of class <word> of the
 * description; any other name is looked up as written. */
ZTAPI_EXPORT ZtStatus DbGetObjects(DbHandle db, const char *cls, uint32_t *count, ObId **ids);
ZTAPI_EXPORT ZtStatus ObGetChildObjects(DbHandle db, ObId obj, const char *cls, uint32_t *count, ObId **ids);
ZTAPI_EXPORT ZtStatus ObGetParentObjects(DbHandle db, ObId obj, const char *cls, uint32_t *count, ObId **ids);
ZTAPI_EXPORT int ObCompareId(ObId a, ObId b); /* non-zero when both name one object */

ZTAPI_EXPORT ZtStatus ObGetProperties(DbHandle db, ObId obj, PsPropset *set);
ZTAPI_EXPORT ZtStatus PsCreatePropset(PsPropset *set);
ZTAPI_EXPORT ZtStatus PsDestroyPropset(PsPropset set); /* null: nothing */
/* Non-zero (ZT_E_NOTFOUND) when the set holds no property of that name. */
ZTAPI_EXPORT ZtStatus PsFindProperty(PsPropset set, const char *name, PsProperty **prop);

/* Calls provider method `method` of the object; its results are added to
 * `out`. The four words must be 0; r1 and r2 (may be null) receive 0. */
ZTAPI_EXPORT ZtStatus PrCallDispatch(DbHandle db, ObId obj, ZtGuid iface, uint32_t flags, uint32_t method,
                                     PsPropset in, PsPropset out, uint32_t w1, uint32_t w2, uint32_t w3,
                                     uint32_t w4, uint32_t *r1, uint32_t *r2);

ZTAPI_EXPORT void _ZtFree(void *ptr, const char *file, int line);

/* Narrow length of s. */
ZTAPI_EXPORT size_t ZtlstrlenA(const char *s);
/* Narrow to wide, at most n wide characters written including the
 * terminator (always written when n > 0); stops at an invalid sequence.
 * Returns the wide characters written, terminator excluded. */
ZTAPI_EXPORT size_t Ztmbstowcs(wchar_t *dst, const char *src, size_t n);
/* Wide to narrow in the current locale, at most n bytes including the
 * terminator (always written when n > 0); the text is cut after the last
 * whole character that fits and at a character that cannot be converted.
 * Returns the bytes written, terminator excluded. */
ZTAPI_EXPORT size_t Ztwcstombs(char *dst, const wchar_t *src, size_t n);

#ifdef __cplusplus
}
#endif

#endif
