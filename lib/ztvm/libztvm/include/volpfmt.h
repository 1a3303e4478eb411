// Message formatter and catalogues.
//
// A format begins with a message id: an optional catalogue name, a colon, a
// decimal message number, a colon, then printf text (":684:IPC failure: %s\n",
// "ztvm.mesg:8578:%s: "). When a non-C message locale is in force the number
// is looked up (set 1) in the catalogue "/opt/ZMPT/messages/<locale>/<name>"
// and the catalogue text replaces the built-in one; number 0 means no
// catalogue text. The flag word selects the header
// "ZtVM <label> <severity> K-5-<catid>-<number> " written before the text.
//
// All state (locale flag, program catalogue, label, header numbers) is
// process-wide, static and unlocked: call from one thread only. Nothing is
// reset at exit.
#pragma once

#include <nl_types.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

// Severity part of the flag word (the flag word without the bits 0xF0).
#define VOLPFMT_ERROR 0
#define VOLPFMT_WARNING 2
#define VOLPFMT_INFO 3
#define VOLPFMT_DEBUG 8
#define VOLPFMT_PLAIN 0x100  // alone: no header
#define VOLPFMT_USAGE 0x400  // INFO header
// Class part of the flag word (the bits 0xF0).
#define VOLPFMT_CLASS_MASK 0xF0
#define VOLPFMT_NOHDR 0x20    // no header
#define VOLPFMT_HDRONLY 0x80  // header alone, no text, no lookup

// Text returned when neither a catalogue text nor a default exists.
extern const char __mnf__[];

// Print one message on fp. Returns the number of characters written, or a
// negative value on an output error.
int volpfmt(FILE *fp, int flags, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
int volvpfmt(FILE *fp, int flags, const char *fmt, va_list ap) __attribute__((format(printf, 3, 0)));
// The same with header numbers given by the caller.
int volumipfmt(FILE *fp, int flags, int catid, int component, int subcomponent, const char *fmt, ...)
    __attribute__((format(printf, 6, 7)));
int volumivpfmt(FILE *fp, int flags, int catid, int component, int subcomponent, const char *fmt,
                va_list ap) __attribute__((format(printf, 6, 0)));

// Catalogue text for the key "<catalogue>:<number>", else dflt, else __mnf__.
// When the key names a catalogue other than the program's own, the result is
// a malloc'd copy the caller owns; otherwise it belongs to the library (the
// program catalogue's text, valid while it stays open, or dflt itself).
const char *gettxt(const char *key, const char *dflt);

// Program catalogue set-up. volsetcat(name) = volsetcatalog(name,
// volcat_name_to_id(name), 0, 0). Both return the stored catalogue name, or
// null when no catalogue directory applies. Out of memory ends the process
// (status 127) with a fixed line on stderr.
const char *volsetcat(const char *name);
const char *volsetcatalog(const char *name, int catid, int component, int subcomponent);
void volsetcatid(int id);
void volsetcomponent(int component);
void volsetsubcomponent(int subcomponent);
// Stores a copy of the label shown in headers ("ztvm:" prefix not shown).
int volsetlabel(const char *label);
// setlocale(LC_ALL, ""), volsetcat("ztvm.mesg"), volsetlabel(label); returns 1.
int setup_i18n(const char *label);
// Switches catalogue use on or off by a locale name (see the formatter doc).
void volsetlocale(const char *name);
// "/opt/ZMPT/messages/<LC_MESSAGES locale>/", or null for C, POSIX, en*, empty.
// Worked out on each call until found, then kept for the process.
const char *volget_LC_MESSAGES_dir(void);

// Catalogue list: ids 0..6; other ids give "", other names give 7.
const char *volcat_id_to_name(int id);
int volcat_name_to_id(const char *name);

// Split a message id. mode 1 (formats): *rest is set to the text after the
// second colon; mode 0 (gettxt keys): the number runs to the end of text.
// *num is -1 when text holds no valid id (number 1..11 characters, starting
// with a digit, value fitting an int). *cat points at a module buffer (at
// most 256 characters) that the next call overwrites.
void extract_cat_mid_str(int mode, const char *text, int *num, const char **cat, const char **rest);

// Catalogue lookup for (cat, num) with default dflt. Sets *text. When a
// catalogue was opened for this lookup alone, its path is left in path
// (otherwise path is "") and its descriptor in *own; the caller closes it
// with catclose once the text has been used.
void vol_getformat(const char *cat, int num, char *path, size_t pathlen, const char *dflt,
                   const char **text, nl_catd *own);
