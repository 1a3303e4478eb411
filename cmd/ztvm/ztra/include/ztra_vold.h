// The configuration daemon channel of the rule programs that talk to the
// daemon directly instead of the object bus (ztra_dg3, ztra_host).
#pragma once

// Probes the daemon's rendezvous, then opens the process-wide request
// channel. Returns only when the channel is open; otherwise it ends the
// program:
//  - the probe fails: ":5112: ztconfigd not running\n", then the status the
//    error table gives for the code (3 daemon not accessible, 5 system error);
//  - the channel cannot be opened: the error after the program's name
//    (vol_perror), then status 4 when the daemon is not accessible, else 6.
void voldsetup(void);
