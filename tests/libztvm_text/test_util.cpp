/*
 * Process helpers for the text tests: in_child runs a function in a forked child and brings its
 * returned text back through a pipe, capture gathers a memory stream's text, and use_lang prepares
 * a child's locale environment.
 */
#include "test_util.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "die.h"

// The libraries end a program through die; these tests supply their own.
[[noreturn]] void die(int status) { exit(status); }

namespace text_test {

std::string in_child(const std::function<std::string()>& fn) {
    int fds[2];
    if (pipe(fds) != 0)
        return "<pipe failed>";
    // Flushing before fork keeps buffered output from being written twice, once by each process.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string s = fn();
        const char* p = s.data();
        size_t left = s.size();
        while (left) {
            ssize_t n = write(fds[1], p, left);
            if (n <= 0)
                _exit(3);
            p += n;
            left -= (size_t)n;
        }
        fflush(nullptr);
        // _exit skips stdio cleanup, so this explicit flush is what writes out the child's
        // buffered output.
        _exit(0);
    }
    // Closing the parent's write end lets read return 0 once the child has exited.
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, (size_t)n);
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0)
        return "<child status " + std::to_string(st) + ">";
    return out;
}

std::string capture(const std::function<void(FILE*)>& fn) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    fn(f);
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}

void use_lang(const char* lang) {
    setenv("LOCPATH", ZT_TEST_LOCPATH, 1);
    for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE", "NLSPATH"})
        unsetenv(v);
    if (lang)
        setenv("LANG", lang, 1);
}

}  // namespace text_test
