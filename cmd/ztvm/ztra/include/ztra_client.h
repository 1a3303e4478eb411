// Object-bus connection of the rule programs, and their die().
//
// doconnect() opens the one process-wide connection (client start-up,
// database, registration) and never returns a failure: it prints a plain
// line on standard output and ends the program (4 access denied, 1 database,
// 3 registration). dodisconnect() closes it and reports nothing. The handles
// stay in client_handle / client_hdb afterwards; every query passes client_hdb.
#pragma once

#include <wchar.h>

#include "ztapi.h"

extern ClHandle client_handle;
extern DbHandle client_hdb;
extern ClClientInfo client_info;
extern uint32_t provider;

int doconnect(void);
void dodisconnect(void);

// Newly malloc'd narrow copy (caller frees with free), cut after the last
// whole character that fits; null for a null argument or when memory runs out.
char *convert_from_wchar(const wchar_t *w);
// Newly malloc'd wide copy, or null when memory runs out.
wchar_t *convert_tchar(const char *s);

// Callbacks of the client record: do nothing, return 0.
int ControlFunction(void *, void *, void *, void *);
int InitFunction(void *, void *, void *, void *);
int ShutdownFunction(void *, void *, void *, void *);
int GetAttrFunction(void *, void *, void *, void *);
int ChangeNotifyFunction(void *, void *, void *, void *);

// Object-bus status test carried by every rule source: non-zero on failure.
int ZT_FAILED(uint32_t status);
