// The assignment table module on its own: reader results and entries, the
// writer's exact bytes, and resuming at the saved offset.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "volassignfile.h"

namespace {

using namespace ztexport;

// A table file in a private temporary directory.
class TableFile {
public:
    // mkdtemp fills in the X's of the template and creates the directory. The data is written with
    // fwrite and an explicit size, so rows with an embedded NUL reach the file intact.
    explicit TableFile(const std::string& data) {
        char tmpl[] = "/tmp/vstab_test.XXXXXX";
        dir_ = mkdtemp(tmpl);
        path_ = dir_ + "/vstab";
        FILE* f = fopen(path_.c_str(), "w");
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
    }
    // The file must be removed before the directory, because rmdir only removes an empty
    // directory.
    ~TableFile() {
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    const std::string& path() const { return path_; }
    // Returns the whole file, read in 4096-byte blocks, so the writer's output can be compared
    // byte for byte.
    std::string read() const {
        std::string s;
        FILE* f = fopen(path_.c_str(), "r");
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        fclose(f);
        return s;
    }

private:
    std::string dir_, path_;
};

// Every result up to the end, and the entries of the valid lines as text.
std::string read_all(const std::string& data) {
    TableFile tf(data);
    AssignmentTable* t = vsOpenDataFile(tf.path().c_str(), "r");
    EXPECT_NE(nullptr, t);
    if (!t) return "";
    std::string out;
    AssignmentEntry e;
    // Each result is written as its number and a space, and only VS_OK adds the bracketed fields.
    // So the line "h dg v ro -" gives "0[h|dg|v|8|] ", and an empty file gives an empty string.
    for (int r = vsGetFirstEntry(t, &e); r != VS_END; r = vsGetNextEntry(t, &e)) {
        out += std::to_string(r);
        if (r == VS_OK)
            out += "[" + std::string(e.client) + "|" + e.dg + "|" + e.vol + "|" + std::to_string(e.policy) + "|" +
                   e.guid + "]";
        out += " ";
    }
    vsCloseDataFile(t);
    return out;
}

TEST(Vstab, ReaderResults) {
    // 127 and 195 are the longest client and name fields the reader keeps. The "fields cut" row
    // appends an X to each, which must be dropped.
    const std::string c127(127, 'c'), n195(195, 'n');
    struct Row {
        const char* name;
        std::string data;
        std::string want;
    };
    // Nonzero results here are 1 for an overlong line, 2 for too many fields, 3 for missing fields
    // and 4 for an invalid line. Policies read as 1 r, 2 rw, 4 none, 8 ro and 16 rr, whatever the
    // case. read, rox and RW-only count as r, ro and rw, while a dash or an unknown word gives rw.
    const std::vector<Row> rows = {
        {"empty file", "", ""},
        {"comments and blank lines", "#x\n  # y\n\t\n\n   \n", ""},
        {"plain entry", "h dg v ro -\n", "0[h|dg|v|8|] "},
        {"policy words tried in order", "a d v read -\nb d v rox -\nc d v RW-only -\nd d v NONE -\ne d v rr -\n",
         "0[a|d|v|1|] 0[b|d|v|8|] 0[c|d|v|2|] 0[d|d|v|4|] 0[e|d|v|16|] "},
        {"dash or unknown policy becomes rw", "a d v - -\nb d v write -\n", "0[a|d|v|2|] 0[b|d|v|2|] "},
        {"GUID clears disk group and volume", "h dg v r {g}\n", "0[h|||1|{g}] "},
        {"fields cut to their limits", c127 + "X " + n195 + "X " + n195 + "X rw " + n195 + "X\n",
         "0[" + c127 + "|||2|" + n195 + "] "},
        {"missing, too many, invalid", "h d v rw\nh d v rw - x\nh - - rw -\n- d v rw -\nh d - rw -\n",
         "3 2 4 4 4 "},
        {"a later # is an ordinary character", "h d v # #g\n", "0[h|||2|#g] "},
        {"last line without newline", "h d v r -", "0[h|d|v|1|] "},
        {"blanks alone at the end", "h d v r -\n   ", "0[h|d|v|1|] "},
        {"overlong line: its rest is not a new line",
         "h d v rw -" + std::string(1013, ' ') + "x d v rw -\nk d v r -\n", "1 0[k|d|v|1|] "},
        {"1022 characters and the newline fit", "h d v rw -" + std::string(1012, ' ') + "\n", "0[h|d|v|2|] "},
        {"1023 characters at the end of the file", "h d v rw -" + std::string(1013, ' '), "1 "},
        {"overlong comment skipped whole", "#" + std::string(3000, 'c') + " h d v r -\nk d v r -\n", "0[k|d|v|1|] "},
        {"overlong blank line", std::string(1500, ' ') + "\nk d v r -\n", "1 0[k|d|v|1|] "},
        {"NUL inside a line does not end it", std::string("h d v r -\0 z z z z z\nk d v r -\n", 31),
         "0[h|d|v|1|] 0[k|d|v|1|] "},
    };
    for (const Row& r : rows) EXPECT_EQ(r.want, read_all(r.data)) << r.name;
}

// The table keeps where the last entry ended in its offset, and vsGetNextEntry reads from there,
// not from the stream position. Otherwise the fseek back to 0 would yield "a" again.
// vsGetFirstEntry restarts at the top, and a null entry or null table just reports VS_END.
TEST(Vstab, ReadingResumesAtTheSavedOffset) {
    TableFile tf("a d v r -\nb d v r -\n");
    AssignmentTable* t = vsOpenDataFile(tf.path().c_str(), "r");
    ASSERT_NE(nullptr, t);
    AssignmentEntry e;
    ASSERT_EQ(0, vsGetFirstEntry(t, &e));
    EXPECT_STREQ("a", e.client);
    fseek(t->fp, 0, SEEK_SET);  // someone else moves the stream
    ASSERT_EQ(0, vsGetNextEntry(t, &e));
    EXPECT_STREQ("b", e.client);
    EXPECT_EQ(VS_END, vsGetNextEntry(t, &e));
    ASSERT_EQ(0, vsGetFirstEntry(t, &e));
    EXPECT_STREQ("a", e.client);
    EXPECT_EQ(VS_END, vsGetNextEntry(t, nullptr));
    EXPECT_EQ(VS_END, vsGetNextEntry(nullptr, &e));
    vsCloseDataFile(t);
    vsCloseDataFile(nullptr);
}

// A path longer than VS_PATHLEN is refused, and one of exactly VS_PATHLEN opens. A fresh table
// starts at offset 0 with lock -1 and a copy of the path.
TEST(Vstab, Opening) {
    EXPECT_EQ(nullptr, vsOpenDataFile("/nonexistent/vstab", "r"));
    TableFile tf("a d v r -\n");
    // A path longer than the table's buffer counts as one that cannot be opened.
    std::string longpath = tf.path();
    while (longpath.size() <= VS_PATHLEN) longpath.insert(0, "/");
    EXPECT_EQ(nullptr, vsOpenDataFile(longpath.c_str(), "r"));
    std::string maxpath = tf.path();
    while (maxpath.size() < VS_PATHLEN) maxpath.insert(0, "/");
    AssignmentTable* t = vsOpenDataFile(maxpath.c_str(), "r");
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(0L, t->offset);
    EXPECT_EQ(-1, t->lock);
    EXPECT_STREQ(maxpath.c_str(), t->path);
    // On this table locking is expected to fail with -1, while unlocking still returns 0.
    EXPECT_EQ(-1, vsLockFile(t));
    EXPECT_EQ(0, vsUnlockFile(t));
    vsCloseDataFile(t);
}

AssignmentEntry entry(const char* client, const char* dg, const char* vol, int policy, const char* guid) {
    // Zero-initialised so the unused bytes of each field are equal when entries are compared
    // whole. Every string passed in must fit its field for strcpy.
    AssignmentEntry e{};
    strcpy(e.client, client);
    strcpy(e.dg, dg);
    strcpy(e.vol, vol);
    e.policy = policy;
    strcpy(e.guid, guid);
    return e;
}

// The first write puts the fixed comment header in front of its entry. Fields are separated by a
// blank and a tab, and an empty field is written as '-'. An UNSET policy is written as rw and so
// reads back as 2.
TEST(Vstab, WriterBytesAndRoundTrip) {
    TableFile tf("");
    AssignmentTable* t = vsOpenDataFile(tf.path().c_str(), "w+");
    ASSERT_NE(nullptr, t);
    const AssignmentEntry in[] = {
        entry("h1", "dg", "vol", VS_POLICY_R, ""),     entry("h2", "", "", VS_POLICY_NONE, "{g}"),
        entry("h3", "dg", "v", VS_POLICY_RO, ""),      entry("h4", "dg", "v", VS_POLICY_RR, ""),
        entry("h5", "dg", "v", VS_POLICY_RW, ""),      entry("h6", "dg", "v", VS_POLICY_UNSET, ""),
    };
    ASSERT_EQ(0, vsWriteFirstEntry(t, &in[0]));
    for (size_t i = 1; i < sizeof in / sizeof in[0]; i++) {
        // Had the writer used the stream position, this move to 0 would make the next entry
        // overwrite the header. The expected bytes show it appends at the table's own offset.
        fseek(t->fp, 0, SEEK_SET);  // the writer goes back to its own offset
        ASSERT_EQ(0, vsWriteNextEntry(t, &in[i]));
    }
    vsCloseDataFile(t);
    EXPECT_EQ(
        "# Table of Volume Assignment Information.\n"
        "# Any line starting with # is ignored.\n"
        "# Information is stored in the table with the following column\n"
        "# headings:\n"
        "# Volume         disk          volume         Policy         volume\n"
        "# client         group         name           (r,rw,none)    guid\n"
        "# \n"
        "# The fields in the table are  space-separated. \n"
        "# A  '-'  is used to indicate no entry in a field. \n"
        "# This may be used when a field does not apply to the resource.\n"
        "# If volume guid is specified, then disk group/volume name are\n"
        "# ignored if also specified. If volume guid is not specified, then\n"
        "# both disk group and volume must be specified. A '-' is specified\n"
        "# for policy, default value which is rw, is used.\n"
        "#\n"
        "h1 \tdg \tvol \tr \t-\n"
        "h2 \t- \t- \tnone \t{g}\n"
        "h3 \tdg \tv \tro \t-\n"
        "h4 \tdg \tv \trr \t-\n"
        "h5 \tdg \tv \trw \t-\n"
        "h6 \tdg \tv \trw \t-\n",
        tf.read());
    EXPECT_EQ("0[h1|dg|vol|1|] 0[h2|||4|{g}] 0[h3|dg|v|8|] 0[h4|dg|v|16|] 0[h5|dg|v|2|] 0[h6|dg|v|2|] ",
              read_all(tf.read()));
    EXPECT_EQ(-1, vsWriteNextEntry(nullptr, &in[0]));
    EXPECT_EQ(-1, vsWriteFirstEntry(nullptr, &in[0]));
}

// Writing through a table opened for reading returns -1 and leaves the empty file empty.
TEST(Vstab, WriteFailsOnAReadOnlyStream) {
    TableFile tf("");
    AssignmentTable* t = vsOpenDataFile(tf.path().c_str(), "r");
    ASSERT_NE(nullptr, t);
    AssignmentEntry e = entry("h", "d", "v", VS_POLICY_RW, "");
    EXPECT_EQ(-1, vsWriteFirstEntry(t, &e));
    vsCloseDataFile(t);
    EXPECT_EQ("", tf.read());
}

// vsTrimStr strips blanks, tabs and newlines at both ends and keeps inner ones. getField gives "-"
// for an empty field and the text itself otherwise.
TEST(Vstab, TrimAndField) {
    struct Row {
        const char* in;
        const char* out;
    } rows[] = {{"  a b \t\n", "a b"}, {"\t \n", ""}, {"", ""}, {"x", "x"}};
    for (const Row& r : rows) {
        std::string buf = r.in;
        EXPECT_STREQ(r.out, vsTrimStr(&buf[0])) << r.in;
    }
    EXPECT_STREQ("-", getField(""));
    EXPECT_STREQ("a", getField("a"));
}

}  // namespace
