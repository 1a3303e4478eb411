// Physical-path parse of SPARCstorage Array disks, shared by the SSA plug-in
// and the Alternate Pathing plug-in's SSA identity (compiled into both).
#pragma once

#include "ztscsi.h"

#define SSA_LUN_LEN 36   // LUN text, at most 35 characters
#define SSA_CAB_LEN 34   // cabinet text, at most 33 characters

// Offset of the first occurrence of find in s, or -1.
long ssa_strfind(const char *s, const char *find);

// Reads the path's physical device path and takes the LUN text (the unit
// address of the last component, its first "," turned into "0") and the
// cabinet text (after the last "," of the pln node) from it.
// 0: lun and cab filled; 1: the path has no "/SUNW,pln@" node (not an SSA
// disk); -1: the physical path is missing or malformed, or a text is too long.
int ssa_parse_path(const ddl_device *dev, char lun[SSA_LUN_LEN], char cab[SSA_CAB_LEN]);
