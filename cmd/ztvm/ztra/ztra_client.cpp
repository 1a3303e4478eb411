// Object-bus connection of the rule programs, wide-text conversion and die().
#include "ztra_client.h"

#include <stdio.h>
#include <stdlib.h>

#include "die.h"

// Process-wide connection state filled by doconnect. The bus helpers read client_hdb.
ClHandle client_handle = 0;
DbHandle client_hdb = 0;
ClClientInfo client_info;
uint32_t provider = 0;

static const char client_name[] = "clientprovider";

// Callbacks registered through client_info by doconnect. Each does nothing and returns 0.
int ControlFunction(void *, void *, void *, void *) { return 0; }
int InitFunction(void *, void *, void *, void *) { return 0; }
int ShutdownFunction(void *, void *, void *, void *) { return 0; }
int GetAttrFunction(void *, void *, void *, void *) { return 0; }
int ChangeNotifyFunction(void *, void *, void *, void *) { return 0; }

// Returns 0 only on success; otherwise the program ends. Access denied gives status 4, a database
// that cannot be created gives 1, and a registration failure gives 3 after disconnecting. These
// messages go to the standard output.
int doconnect(void) {
    ClStartup();
    ZtStatus st = ClCreateDatabase(0, &client_handle, &client_hdb);
    if (st == ZT_E_ACCESSDENIED) {
        printf("Access denied\n");
        die(4);
    }
    if (st != 0) {
        printf("cant create database. error=%x\n", st);
        die(1);
    }
    client_info.ci_name = client_name;
    client_info.ci_control = ControlFunction;
    client_info.ci_init = InitFunction;
    client_info.ci_shutdown = ShutdownFunction;
    client_info.ci_getattr = GetAttrFunction;
    client_info.ci_changenotify = ChangeNotifyFunction;
    client_info.ci_reserved = nullptr;
    st = ClRegisterClient(client_handle, client_hdb, &client_info, &provider);
    if (st != 0) {
        printf("RegisterClient failed %d\n", int(st));
        ClDisconnect(client_handle, client_hdb, 0);
        die(3);
    }
    return 0;
}

// Undoes doconnect in reverse: unregister, disconnect, then shut down.
void dodisconnect(void) {
    ClUnregisterClient(client_hdb, client_info.ci_name, 0);
    ClDisconnect(client_handle, client_hdb, 0);
    ClShutdown();
}

// exit runs atexit handlers and flushes stdio before the process ends.
void die(int status) { exit(status); }

char *convert_from_wchar(const wchar_t *w) {
    if (!w) return nullptr;
    size_t n = wcslen(w);
    char *s = static_cast<char *>(malloc(n + 1));
    if (!s) return nullptr;
    // Ztwcstombs stops after the last whole character that fits and always
    // terminates, so a text of multi-byte characters is cut, never split.
    Ztwcstombs(s, w, n + 1);
    return s;
}

// The result comes from malloc, so the caller releases it with free. It is null when memory runs
// out.
wchar_t *convert_tchar(const char *s) {
    size_t n = ZtlstrlenA(s);
    wchar_t *w = static_cast<wchar_t *>(malloc((n + 1) * sizeof(wchar_t)));
    if (!w) return nullptr;
    Ztmbstowcs(w, s, n + 1);
    return w;
}

// The facility is bits 16 to 27. 0xC1000005 has facility 0x100 with both top bits set, so it gives
// 1. 0x80070005 has facility 7 with the top bit set, so it gives 2. With facility 0, any non-zero
// status counts as failed.
int ZT_FAILED(uint32_t status) {
    uint32_t facility = (status >> 16) & 0xfff;
    if (facility == 0x100) return (status & 0xc0000000u) == 0xc0000000u;
    if (facility != 0) return (status & 0x80000000u) ? 2 : 0;
    return status != 0;
}
