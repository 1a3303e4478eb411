/* Runs a program with a given NIS domain name: a private UTS namespace keeps
 * the machine's own name untouched. Usage: withdomain DOMAIN PROGRAM ARG... */
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: withdomain DOMAIN PROGRAM ARG...\n");
        return 125;
    }
    if (unshare(CLONE_NEWUTS) != 0 || setdomainname(argv[1], strlen(argv[1])) != 0) {
        perror("withdomain");
        return 125;
    }
    execv(argv[2], argv + 2);
    perror("withdomain: exec");
    return 126;
}
