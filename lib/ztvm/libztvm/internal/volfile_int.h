// Internal to the client library's file replacement and its tests.
#pragma once

// Steps of vol_commit_file, in the order they happen. The library calls
// volfile_seam after each; its own definition does nothing and is weak, so a
// test program can replace it to see the order or to act there.
enum {
    VOLFILE_SEAM_FILE_SYNCED = 1,  // the new file's contents are on disk
    VOLFILE_SEAM_RENAMED = 2,      // the new file has replaced the old one
    VOLFILE_SEAM_DIR_SYNCED = 3,   // the directory entry is on disk
};

void volfile_seam(int step, const char* path);
