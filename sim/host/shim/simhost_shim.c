/*
 * Identity shim of the simulated host, listed in the host's /etc/ld.so.preload so that every
 * dynamically linked process inside the host loads it, whatever its environment.
 *
 * - uname(2): the host's Solaris facts (sysname, node name, release, version, machine) come
 *   from the small file the stand-in installer lays in the host, not from the environment, so
 *   a process that clears its environment still sees the simulated system.
 * - Perl's $^O: the identity module in the host's /etc/perl is named in PERL5OPT. The shim puts
 *   it back when a process starts without it (cleared environment), and once more right before
 *   an embedded interpreter parses its start-up arguments, for an embedder that cleared its
 *   environment after start.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#define FACTS_FILE "/etc/.simhost-uname"
#define PERL_MODULE_FILE "/etc/perl/Simhost/Solaris.pm"
#define PERL_OPTION "-MSimhost::Solaris"

/* Copies the value of "key=value" into field when the line's key is name. */
static void take(const char* line, size_t len, const char* name, char* field, size_t size) {
    size_t n = strlen(name);
    if (len <= n || strncmp(line, name, n) != 0 || line[n] != '=') return;
    size_t vlen = len - n - 1;
    if (vlen >= size) vlen = size - 1;
    memcpy(field, line + n + 1, vlen);
    field[vlen] = '\0';
}

static void apply_facts(struct utsname* u) {
    int fd = open(FACTS_FILE, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char buf[4096];
    size_t used = 0;
    for (;;) {
        ssize_t got = read(fd, buf + used, sizeof buf - 1 - used);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        used += (size_t)got;
        if (used == sizeof buf - 1) break;
    }
    close(fd);
    buf[used] = '\0';
    const char* p = buf;
    while (*p) {
        const char* end = strchr(p, '\n');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        take(p, len, "sysname", u->sysname, sizeof u->sysname);
        take(p, len, "nodename", u->nodename, sizeof u->nodename);
        take(p, len, "release", u->release, sizeof u->release);
        take(p, len, "version", u->version, sizeof u->version);
        take(p, len, "machine", u->machine, sizeof u->machine);
        if (!end) break;
        p = end + 1;
    }
}

int uname(struct utsname* buf) {
    if (syscall(SYS_uname, buf) != 0) return -1;
    int saved = errno;
    apply_facts(buf);
    errno = saved;
    return 0;
}

static void ensure_perl_option(void) {
    int saved = errno;
    if (access(PERL_MODULE_FILE, R_OK) != 0) {
        /* Not inside a prepared host: naming a missing module would break every perl. */
        errno = saved;
        return;
    }
    const char* current = getenv("PERL5OPT");
    if (current == NULL || *current == '\0') {
        setenv("PERL5OPT", PERL_OPTION, 1);
    } else if (strstr(current, PERL_OPTION) == NULL) {
        size_t len = strlen(current) + sizeof PERL_OPTION + 1;
        char* value = malloc(len);
        if (value != NULL) {
            snprintf(value, len, "%s %s", current, PERL_OPTION);
            setenv("PERL5OPT", value, 1);
            free(value);
        }
    }
    errno = saved;
}

__attribute__((constructor)) static void simhost_shim_init(void) {
    ensure_perl_option();
}

typedef int (*perl_parse_fn)(void*, void (*)(void*), int, char**, char**);

/* Interposed for embedders that link libperl dynamically; the real one is found next in the
 * lookup order, or in an already loaded libperl. */
int perl_parse(void* interp, void (*xsinit)(void*), int argc, char** argv, char** env) {
    static perl_parse_fn real;
    if (real == NULL) {
        real = (perl_parse_fn)dlsym(RTLD_NEXT, "perl_parse");
    }
    if (real == NULL) {
        fprintf(stderr, "simhost shim: perl_parse not found\n");
        return 1;
    }
    ensure_perl_option();
    return real(interp, xsinit, argc, argv, env);
}
