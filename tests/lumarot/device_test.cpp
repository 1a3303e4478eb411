// Columns on one block device reached through two device nodes: a loop
// device over a file of the sandbox, reached only through nodes made with
// mknod in the sandbox. Skipped, with the reason, where no loop device can
// be set up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "fixture.h"

using namespace lumarot_test;

namespace {

// A loop device over a file, set up to detach itself when its last
// descriptor closes: the test holds one descriptor, so the device is gone
// when the test ends, however it ends.
class LoopDevice {
public:
    LoopDevice(const std::string& backing, const std::string& dir) {
        int ctl = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        if (ctl < 0) {
            skip_ = std::string("no loop devices: /dev/loop-control: ") + strerror(errno);
            return;
        }
        int back = open(backing.c_str(), O_RDWR | O_CLOEXEC);
        // Another process may take the free device first: then the next.
        for (int attempt = 0; attempt < 8 && fd_ < 0 && skip_.empty(); attempt++) attach(ctl, back, dir);
        if (fd_ < 0 && skip_.empty()) skip_ = "no free loop device";
        close(back);
        close(ctl);
    }
    ~LoopDevice() {
        if (fd_ < 0) return;
        ioctl(fd_, LOOP_CLR_FD, 0);
        close(fd_);
    }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    const std::string& skip() const { return skip_; }
    // A further node of the device at path; "" or why it failed.
    std::string make_node(const std::string& path) const {
        if (mknod(path.c_str(), S_IFBLK | 0600, rdev_) == 0) return "";
        return "mknod " + path + ": " + strerror(errno);
    }
    // The device's bytes, through the test's own descriptor.
    std::string bytes(size_t len) const {
        std::string b(len, '\0');
        return pread(fd_, &b[0], len, 0) == (ssize_t)len ? b : std::string();
    }
    bool write_bytes(const std::string& b) const {
        return pwrite(fd_, b.data(), b.size(), 0) == (ssize_t)b.size() && fsync(fd_) == 0;
    }

private:
    void attach(int ctl, int back, const std::string& dir) {
        int n = ioctl(ctl, LOOP_CTL_GET_FREE);
        if (n < 0) {
            skip_ = std::string("LOOP_CTL_GET_FREE: ") + strerror(errno);
            return;
        }
        unsigned maj = 0, min = 0;
        std::string num = zt_test::slurp("/sys/block/loop" + std::to_string(n) + "/dev");
        if (sscanf(num.c_str(), "%u:%u", &maj, &min) != 2) {
            skip_ = "no device number for loop" + std::to_string(n);
            return;
        }
        rdev_ = makedev(maj, min);
        const std::string node = dir + "/loop-setup";
        std::string err = make_node(node);
        if (!err.empty()) {
            skip_ = err;
            return;
        }
        int fd = open(node.c_str(), O_RDWR | O_CLOEXEC);
        int open_errno = errno;
        unlink(node.c_str());
        if (fd < 0) {
            skip_ = "open " + node + ": " + strerror(open_errno);
            return;
        }
        struct loop_config cfg = {};
        cfg.fd = (unsigned)back;
        cfg.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (ioctl(fd, LOOP_CONFIGURE, &cfg) == 0) {
            fd_ = fd;
            return;
        }
        int e = errno;
        close(fd);
        if (e != EBUSY) skip_ = std::string("LOOP_CONFIGURE: ") + strerror(e);
    }

    std::string skip_;
    dev_t rdev_ = 0;
    int fd_ = -1;
};

// Three columns of one run in one device, one after the other, each
// (offset + stripes + 1) units long as column_image lays it out.
const Geometry kGeo{1, 512, 12, {0, 0, 0}};
const size_t kDeviceBytes = 32 * 512;

std::string device_image(const std::vector<std::string>& columns) {
    std::string img;
    for (const auto& c : columns) img += c;
    img.resize(kDeviceBytes, 'x');
    return img;
}

// The pairs of a run: column i through node[i] at block i x 7.
std::vector<std::string> run_argv(const Work& w, const std::string& log, const std::vector<std::string>& nodes,
                                  const std::vector<int>& offsets) {
    std::vector<std::string> a = {zt_test::bin_path("lumarot"), "-s", "1", "-b", "512", "-l", "12", "-f", log};
    for (size_t i = 0; i < nodes.size(); i++) a.insert(a.end(), {w.dir() + "/" + nodes[i], std::to_string(offsets[i])});
    return a;
}

struct DeviceWork {
    Work w{kGeo};
    std::string backing = w.sandbox().root() + "/backing";
    std::vector<std::string> orig;
    std::string before, alone;  // the device before, and after a run alone
    std::unique_ptr<LoopDevice> dev;
    std::string skip;

    DeviceWork() {
        for (int i = 0; i < kGeo.cols(); i++) orig.push_back(column_image(kGeo, i));
        before = device_image(orig);
        alone = device_image(rotated(kGeo, orig));
        write_bytes(backing, before);
        dev = std::make_unique<LoopDevice>(backing, w.dir());
        skip = dev->skip();
        for (const char* n : {"/nodeA", "/nodeB"})
            if (skip.empty()) skip = dev->make_node(w.dir() + n);
    }
};

TEST(LumarotDevices, DisjointRangesOfOneDeviceThroughTwoNodesRotate) {
    DeviceWork s;
    if (!s.skip.empty()) GTEST_SKIP() << "no loop device can be set up here: " << s.skip;
    auto r = s.w.run(run_argv(s.w, s.w.log_path(), {"nodeA", "nodeB", "nodeA"}, {0, 7, 14}));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(s.dev->bytes(kDeviceBytes).size(), kDeviceBytes);
    EXPECT_TRUE(s.dev->bytes(kDeviceBytes) == s.alone) << "the device as the rotation says";
}

TEST(LumarotDevices, OverlappingRangesThroughTwoNodesAreRefused) {
    DeviceWork s;
    if (!s.skip.empty()) GTEST_SKIP() << "no loop device can be set up here: " << s.skip;
    auto r = s.w.run(run_argv(s.w, s.w.log_path(), {"nodeA", "nodeB", "nodeA"}, {0, 4, 14}));
    const std::string want = "Columns 0 (" + s.w.dir() + "/nodeA) and 1 (" + s.w.dir() +
                             "/nodeB) overlap: they share bytes of one file\n";
    EXPECT_EQ(r.err.substr(0, want.size()), want);
    EXPECT_EQ(r.err.find("Usage: "), want.size()) << r.err;
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(s.dev->bytes(kDeviceBytes) == s.before) << "the device as it was";
    EXPECT_NE(access(s.w.log_path().c_str(), F_OK), 0) << "no log may be created";
}

struct SecondRunCase {
    const char* name;
    std::vector<std::string> nodes;
    std::vector<int> offsets;
};

// While a run on the device through one node is held, a second run on it is
// refused through the same node and through another node alike, also on bytes the first run
// does not use (the whole device is claimed); the first run then ends as a
// run alone.
TEST(LumarotDevices, SecondRunThroughAnyNodeOfTheDeviceIsRefused) {
    if (!have_interposer()) GTEST_SKIP() << "crash-point interposer not built";
    const SecondRunCase rows[] = {
        {"the same columns through the same node", {"nodeA", "nodeA", "nodeA"}, {0, 7, 14}},
        {"the same columns through another node", {"nodeB", "nodeB", "nodeB"}, {0, 7, 14}},
        {"other bytes of the device through another node", {"nodeB", "nodeB", "nodeB"}, {21, 24, 27}},
    };
    for (const auto& c : rows) {
        SCOPED_TRACE(c.name);
        DeviceWork s;
        if (!s.skip.empty()) GTEST_SKIP() << "no loop device can be set up here: " << s.skip;
        // Held before write 4: stripe 0 complete, stripe 1 logged, no
        // column written yet.
        HeldRun first(s.w, 4, run_argv(s.w, s.w.log_path(), {"nodeA", "nodeA", "nodeA"}, {0, 7, 14}));
        ASSERT_TRUE(first.held()) << "the first run was not held";
        const std::string log = zt_test::slurp(s.w.log_path());

        std::vector<std::string> a = run_argv(s.w, s.w.dir() + "/other.log", c.nodes, c.offsets);
        a[6] = "4";  // -l 4: two stripes, the second rotated; 2 blocks of each column
        auto r = s.w.run(a);
        EXPECT_EQ(r.err, "column_init: Unable to open " + s.w.dir() + "/" + c.nodes[0] +
                             ": Device or resource busy\nUnrecoverable initialization error\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(s.dev->bytes(kDeviceBytes) == s.before) << "the device as it was";
        EXPECT_EQ(zt_test::slurp(s.w.log_path()), log);
        EXPECT_NE(access((s.w.dir() + "/other.log").c_str(), F_OK), 0);

        r = first.release();
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(s.dev->bytes(kDeviceBytes) == s.alone) << "the device of a run alone";
    }
}

}  // namespace
