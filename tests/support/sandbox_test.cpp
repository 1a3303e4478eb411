// The sandbox must hide the host's fixed directories and keep its mounts and
// semaphores to itself.
#include "sandbox.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

using zt_test::RunOptions;
using zt_test::Sandbox;

TEST(Sandbox, FixedDirectoriesAreBoundToTheTemporaryRoot) {
    Sandbox sb;
    sb.write_file("/etc/zt/marker", "inside\n");
    auto r = sb.run({"/bin/cat", "/etc/zt/marker"});
    EXPECT_EQ(r.out, "inside\n");
    EXPECT_EQ(r.status, 0);
    // A file written inside lands in the temporary root, not on the host.
    r = sb.run({"/bin/sh", "-c", "echo hi > /etc/default/ztra; ls /opt/ZMPT /dev/zt | wc -l"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sb.read_file("/etc/default/ztra"), "hi\n");
    struct stat st;
    EXPECT_NE(stat("/etc/zt/marker", &st), 0);
}

TEST(Sandbox, ExactStreamsStatusAndUser) {
    Sandbox sb;
    RunOptions o;
    o.uid = 65534;
    o.gid = 65534;
    o.env = {"FOO=bar"};
    auto r = sb.run({"/bin/sh", "-c", "id -u; echo \"$FOO\" >&2; exit 3"}, o);
    EXPECT_EQ(r.out, "65534\n");
    EXPECT_EQ(r.err, "bar\n");
    EXPECT_EQ(r.status, 3);
}

// Runs as another user reach a tree that is closed to others, or lies below
// a directory that is: a clone in root's home (mode 0700), a clone made under
// umask 027 or 077. What lies beside the tree stays out of reach, nothing
// becomes writable, and no mode on the host changes.
namespace {

struct ReachRow {
    const char* name;
    mode_t above, dirs, program, file;  // modes: the directory above, the tree's directories, a program, a file
    bool nested;                         // proj/bin is a tree of its own too, as a build tree in its clone
};

void make(const std::string& path, mode_t mode, const char* text = nullptr) {
    if (text) {
        FILE* f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr) << path;
        fputs(text, f);
        fclose(f);
    } else {
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
    }
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

mode_t mode_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

TEST(Sandbox, OtherUserReachesTheTrees) {
    const ReachRow rows[] = {
        {"a closed directory above the tree", 0700, 0755, 0755, 0644, false},
        {"a tree made under umask 027", 0755, 0750, 0750, 0640, false},
        {"a tree made under umask 077, below a closed directory", 0700, 0700, 0700, 0600, false},
        {"a tree inside a tree, made under umask 027", 0755, 0750, 0750, 0640, true},
        {"a tree inside a tree, made under umask 077, below a closed directory", 0700, 0700, 0700, 0600, true},
    };
    for (const ReachRow& row : rows) {
        SCOPED_TRACE(row.name);
        char tmpl[] = "/tmp/ztpriv.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        const std::string priv = tmpl, proj = priv + "/proj", hello = proj + "/bin/hello";
        const std::string data = proj + "/data", note = priv + "/other/note";
        make(proj, row.dirs);
        make(proj + "/bin", row.dirs);
        make(hello, row.program, "#!/bin/sh\necho reached\n");
        make(data, row.file, "data\n");
        make(priv + "/other", row.dirs);
        make(note, row.file, "note\n");
        ASSERT_EQ(chmod(priv.c_str(), row.above), 0);
        {
            Sandbox sb({}, row.nested ? std::vector<std::string>{proj + "/bin", proj} : std::vector<std::string>{proj});
            RunOptions nobody;
            nobody.uid = nobody.gid = 65534;
            auto r = sb.run({hello}, nobody);
            EXPECT_EQ(r.out, "reached\n");
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, 0);
            r = sb.in_sandbox([&hello] { return access(hello.c_str(), X_OK); }, nobody);
            EXPECT_EQ(r.status, 0) << r.err;
            r = sb.run({"/bin/cat", data}, nobody);
            EXPECT_EQ(r.out, "data\n");
            EXPECT_EQ(r.status, 0) << r.err;
            r = sb.run({"/bin/cat", note}, nobody);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.status, 1);
            r = sb.run({"/bin/touch", proj + "/new"}, nobody);
            EXPECT_EQ(r.status, 1);
            // root's runs see the directories as they are
            r = sb.run({"/bin/cat", note});
            EXPECT_EQ(r.out, "note\n");
        }
        EXPECT_EQ(mode_of(priv), row.above);
        EXPECT_EQ(mode_of(proj), row.dirs);
        EXPECT_EQ(mode_of(hello), row.program);
        EXPECT_EQ(mode_of(data), row.file);
        EXPECT_EQ(system(("rm -rf " + priv).c_str()), 0);
    }
}

// LD_PRELOAD splits its list at blanks and colons: a library in a tree whose
// path holds one is named through a link that holds none; the link leads to
// the library and goes when the process ends.
TEST(Sandbox, PreloadableNamesALibraryWithoutBlanks) {
    EXPECT_EQ(zt_test::preloadable("/usr/lib/libfine.so"), "/usr/lib/libfine.so");
    for (const std::string lib : {"/tmp/my work/lib/libztdevsim.so", "/tmp/a:b/libztdevsim.so"}) {
        SCOPED_TRACE(lib);
        std::string link = zt_test::preloadable(lib);
        EXPECT_EQ(link.find_first_of(" \t\n:"), std::string::npos) << link;
        EXPECT_EQ(link.substr(link.size() - 14), "libztdevsim.so");
        char target[256] = {};
        ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0) << link;
        EXPECT_EQ(std::string(target), lib);
        EXPECT_EQ(zt_test::preloadable(lib), link);  // one link a library
    }
    EXPECT_NE(zt_test::preloadable("/tmp/my work/libztdevsim.so"), zt_test::preloadable("/tmp/a b/libztdevsim.so"));
}

// Run by the test below in a process of its own.
TEST(Sandbox, DISABLED_PrintsAPreloadLink) { printf("link=%s\n", zt_test::preloadable("/tmp/my work/x.so").c_str()); }

TEST(Sandbox, PreloadLinksGoWithTheProcess) {
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    Sandbox sb;
    auto r = sb.run({self, "--gtest_filter=Sandbox.DISABLED_PrintsAPreloadLink", "--gtest_also_run_disabled_tests"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    size_t at = r.out.find("link=/tmp/ztpreload.");
    ASSERT_NE(at, std::string::npos) << r.out;
    std::string link = r.out.substr(at + 5, r.out.find('\n', at) - at - 5);
    struct stat st;
    EXPECT_NE(lstat(link.c_str(), &st), 0) << link;
    EXPECT_NE(lstat(link.substr(0, link.rfind('/')).c_str(), &st), 0) << link;
}

TEST(Sandbox, SpawnedProcessSharesTheNamespace) {
    Sandbox sb;
    pid_t p = sb.spawn({"/bin/sh", "-c", "echo up > /etc/zt/daemon; sleep 30"});
    zt_test::RunResult r;
    for (int i = 0; i < 100; i++) {
        r = sb.run({"/bin/cat", "/etc/zt/daemon"});
        if (r.out == "up\n") break;  // the file may exist before its line
        usleep(20000);
    }
    EXPECT_EQ(r.out, "up\n");
    sb.stop(p);
}

TEST(Sandbox, InSandboxGetsPrivateIpc) {
    Sandbox sb;
    auto r = sb.in_sandbox([] {
        int id = semget(0x5a5a0001, 1, IPC_CREAT | 0600);
        printf("%s\n", id >= 0 ? "created" : "failed");
        return 0;
    });
    EXPECT_EQ(r.out, "created\n");
    // The host's IPC namespace never sees it.
    EXPECT_LT(semget(0x5a5a0001, 1, 0), 0);
}

TEST(Sandbox, TimeoutKills) {
    Sandbox sb;
    RunOptions o;
    o.timeout_sec = 1;
    auto r = sb.run({"/bin/sleep", "10"}, o);
    EXPECT_EQ(r.status, 128 + 9);
}
