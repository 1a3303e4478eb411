// Catalogue lookups for real: catalogues built with gencat, placed where
// the product looks for them ("/opt/ZMPT/messages/<locale>/", inside the
// sandbox), and locales built with localedef, chosen through LANG.
#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "sandbox.h"
#include "test_util.h"
#include "vol_error.h"
#include "volname.h"
#include "volpfmt.h"

using text_test::use_lang;
using zt_test::Sandbox;

namespace {

const char* const kCatalogs[] = {"ztvm.mesg", "ztvc.mesg"};

// A sandbox whose message directories for `locales` hold the test catalogues.
void install_catalogs(Sandbox& sb, const std::vector<std::string>& locales) {
    for (const auto& loc : locales) {
        std::string dir = "/opt/ZMPT/messages/" + loc + "/";
        sb.mkdir_p(dir);
        for (const char* c : kCatalogs)
            sb.write_file(dir + c, zt_test::slurp(std::string(ZT_TEST_CATALOGS) + "/" + c));
    }
}

// Is a file whose name ends in `name` mapped into this process?
bool mapped(const char* name) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.size() >= strlen(name) && line.compare(line.size() - strlen(name), strlen(name), name) == 0)
            return true;
    return false;
}

// Program start-up as every command does it, in the sandbox, with LANG=lang.
// fn prints on stdout what the case checks.
// A case that hangs (a catalogue opened as a FIFO) is killed after 20 s.
std::string run_with_lang(Sandbox& sb, const char* lang, const std::function<void()>& fn) {
    zt_test::RunOptions o;
    o.timeout_sec = 20;
    auto r = sb.in_sandbox([&] {
        use_lang(lang);
        setup_i18n("ztexport");
        fn();
        return 0;
    }, o);
    return r.out + (r.status ? "<status " + std::to_string(r.status) + ">" + r.err : "");
}

TEST(Catalog, ProgramCatalogueReplacesBuiltInTexts) {
    Sandbox sb;
    install_catalogs(sb, {"ja"});
    // Catalogue paths that hold no catalogue file; no writer ever opens the FIFO.
    ASSERT_EQ(mkfifo(sb.host_path("/opt/ZMPT/messages/ja/fifo.mesg").c_str(), 0644), 0);
    sb.mkdir_p("/opt/ZMPT/messages/ja/dir.mesg");
    struct Row {
        const char* name;
        int flags;
        const char* fmt;
        const char* expected;
    } rows[] = {
        {"catalogue text", VOLPFMT_ERROR, ":684:IPC failure: %s\n",
         "ZtVM ztexport ERROR K-5-1-684 JA IPC failure: x\n"},
        {"catalogue text without header", VOLPFMT_PLAIN, ":684:IPC failure: %s\n", "JA IPC failure: x\n"},
        {"program catalogue named", VOLPFMT_ERROR, "ztvm.mesg:8578:%s: ",
         "ZtVM ztexport ERROR K-5-1-8578 JA x: "},
        {"message not in catalogue", VOLPFMT_ERROR, ":999:built-in %s\n",
         "ZtVM ztexport ERROR K-5-1-999 built-in x\n"},
        {"empty catalogue text", VOLPFMT_PLAIN, ":685:built-in %s\n", "built-in x\n"},
        {"header only", VOLPFMT_HDRONLY, ":684:IPC failure: %s\n",
         "ZtVM ztexport ERROR K-5-1-684 "},
        {"missing named catalogue", VOLPFMT_PLAIN, "nosuch.mesg:684:built-in %s\n", "built-in x\n"},
        {"named catalogue is a FIFO", VOLPFMT_PLAIN, "fifo.mesg:684:built-in %s\n", "built-in x\n"},
        {"named catalogue is a directory", VOLPFMT_PLAIN, "dir.mesg:684:built-in %s\n", "built-in x\n"},
    };
    for (const auto& row : rows) {
        std::string got =
            run_with_lang(sb, "ja", [&] { volpfmt(stdout, row.flags, row.fmt, "x"); });
        EXPECT_EQ(got, row.expected) << row.name;
    }
}

TEST(Catalog, NamedCatalogueIsOpenedForOneMessageOnly) {
    Sandbox sb;
    install_catalogs(sb, {"ja"});
    std::string got = run_with_lang(sb, "ja", [] {
        printf("before:%d\n", mapped("/ztvc.mesg"));
        volpfmt(stdout, VOLPFMT_ERROR, "ztvc.mesg:100:built-in %d\n", 5);
        printf("after:%d program:%d\n", mapped("/ztvc.mesg"), mapped("/ja/ztvm.mesg"));
    });
    EXPECT_EQ(got, "before:0\nZtVM ztexport ERROR K-5-1-100 JA ztvc text 5\nafter:0 program:1\n");
}

TEST(Catalog, ProgramCatalogueIsNotOpenedAgain) {
    Sandbox sb;
    install_catalogs(sb, {"ja"});
    // Once the program catalogue is open, removing its file changes nothing
    // for formats that name it: it is used, not opened again.
    std::string path = sb.host_path("/opt/ZMPT/messages/ja/ztvm.mesg");
    std::string got = run_with_lang(sb, "ja", [&] {
        unlink("/opt/ZMPT/messages/ja/ztvm.mesg");
        volpfmt(stdout, VOLPFMT_PLAIN, "ztvm.mesg:684:built-in %s\n", "x");
        volpfmt(stdout, VOLPFMT_PLAIN, ":684:built-in %s\n", "x");
    });
    EXPECT_EQ(got, "JA IPC failure: x\nJA IPC failure: x\n");
}

TEST(Catalog, LocaleRulesDecideWhetherCataloguesApply) {
    Sandbox sb;
    // Catalogues stand ready for every locale, so only the rules decide.
    install_catalogs(sb, {"ja", "C", "C.UTF-8", "C.utf8", "POSIX", "en_US"});
    struct Row {
        const char* name;
        const char* lang;  // null: unset
        const char* dir;
        const char* text;
    } rows[] = {
        {"ja", "ja", "/opt/ZMPT/messages/ja/", "JA IPC failure: x\n"},
        {"C", "C", "(none)", "IPC failure: x\n"},
        {"C.UTF-8", "C.UTF-8", "(none)", "IPC failure: x\n"},
        {"POSIX", "POSIX", "(none)", "IPC failure: x\n"},
        {"en_US", "en_US", "(none)", "IPC failure: x\n"},
        {"unset", nullptr, "(none)", "IPC failure: x\n"},
        {"empty", "", "(none)", "IPC failure: x\n"},
    };
    for (const auto& row : rows) {
        std::string got = run_with_lang(sb, row.lang, [] {
            const char* d = volget_LC_MESSAGES_dir();
            printf("%s|", d ? d : "(none)");
            volpfmt(stdout, VOLPFMT_PLAIN, ":684:IPC failure: %s\n", "x");
        });
        EXPECT_EQ(got, std::string(row.dir) + "|" + row.text) << row.name;
    }
    // The en_US locale really exists, so the rule, not a failed setlocale,
    // kept its catalogue out.
    std::string loc = run_with_lang(sb, "en_US", [] { printf("%s", setlocale(LC_MESSAGES, nullptr)); });
    EXPECT_EQ(loc, "en_US");
}

TEST(Catalog, VolsetlocaleSwitchesCatalogueUse) {
    Sandbox sb;
    install_catalogs(sb, {"ja"});
    std::string got = run_with_lang(sb, "ja", [] {
        const char* names[] = {"C", "", "en_GB", nullptr, "de", "C.UTF-8", "POSIX"};
        for (const char* n : names) {
            volsetlocale(n);
            volpfmt(stdout, VOLPFMT_PLAIN, ":5342:%s\n", n ? n : "(null)");
        }
    });
    // "C.UTF-8" and "POSIX" are neither "C" nor "en...": catalogues stay on.
    EXPECT_EQ(got, "C\nJA purpose texten_GB\nJA purpose textJA purpose text"
                   "JA purpose textJA purpose text");
}

TEST(Catalog, VolsetlocaleBeforeAnyCatalogueLocale) {
    // Without a catalogue locale found, an empty name changes nothing.
    Sandbox sb;
    auto r = sb.in_sandbox([] {
        use_lang("C");
        volsetlocale("");
        printf("%s", gettxt("ztvm.mesg:5342", "dflt"));
        return 0;
    });
    EXPECT_EQ(r.out, "dflt");
}

TEST(Catalog, Gettxt) {
    Sandbox sb;
    install_catalogs(sb, {"ja"});
    std::string got = run_with_lang(sb, "ja", [] {
        printf("[%s]", gettxt("ztvm.mesg:5342", "manage san volume exports"));
        printf("[%s]", gettxt("ztvm.mesg:999", "dflt"));
        printf("[%s]", gettxt("ztvm.mesg:999", nullptr));
        printf("[%s]", gettxt(":5342", "empty catalogue name"));
        printf("[%s]", gettxt("ztvm.mesg:x5342", "not a digit"));
        printf("[%s]", gettxt("ztvm.mesg:0", "number 0"));
        // Another catalogue's text is a copy that belongs to the caller.
        const char* t = gettxt("ztvc.mesg:200", "dflt");
        printf("[%s]", t);
        free(const_cast<char*>(t));
        printf("[%d]", mapped("/ztvc.mesg"));
        // The default for a missing text: not a copy, the default itself.
        static const char dflt[] = "own";
        printf("[%d]", gettxt("ztvm.mesg:999", dflt) == dflt);
    });
    EXPECT_EQ(got, "[JA purpose text][dflt][Message not found!!\n][empty catalogue name][not a digit]"
                   "[number 0][JA ztvc key][0][1]");
}

TEST(Catalog, NameCheckReasonsComeFromTheCatalogue) {
    Sandbox sb;
    install_catalogs(sb, {"ja"});
    std::string got = run_with_lang(sb, "ja", [] {
        recname n;
        int rc = vol_set_name(n, "abcdefghij", 5);
        printf("%d %s|", rc, vol_errstr);
        rc = vol_set_name(n, "a/b", 31);
        printf("%d %s", rc, vol_errstr);
    });
    EXPECT_EQ(got, "-1 JA name is too long|-1 invalid character in name");
}

TEST(Catalog, MissingProgramCatalogueFallsBack) {
    struct Row {
        const char* name;
        void (*prep)(Sandbox&);  // what lies at the program catalogue's path
    } rows[] = {
        {"no catalogue files at all", [](Sandbox&) {}},
        {"program catalogue is a FIFO",
         [](Sandbox& sb) {
             sb.mkdir_p("/opt/ZMPT/messages/ja");
             ASSERT_EQ(mkfifo(sb.host_path("/opt/ZMPT/messages/ja/ztvm.mesg").c_str(), 0644), 0);
         }},
        {"program catalogue is a directory", [](Sandbox& sb) { sb.mkdir_p("/opt/ZMPT/messages/ja/ztvm.mesg"); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Sandbox sb;
        row.prep(sb);
        std::string got = run_with_lang(sb, "ja", [] {
            volpfmt(stdout, VOLPFMT_ERROR, ":684:IPC failure: %s\n", "x");
            printf("%s", gettxt("ztvm.mesg:5342", "dflt"));
        });
        EXPECT_EQ(got, "ZtVM ztexport ERROR K-5-1-684 IPC failure: x\ndflt");
    }
}

}  // namespace
