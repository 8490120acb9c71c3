/*
 * SCSI interposer of the simulated host, listed in the host's /etc/ld.so.preload beside the
 * identity shim. A simulated disk node is a small file under /devices; the user SCSI command
 * (USCSICMD) and the disk controller query (DKIOCINFO) that the product sends to such a node
 * are answered by the host's SCSI emulation, /usr/lib/simhost/standin/scsi, which knows the
 * host's disks and the LUNs behind them. Every other ioctl goes to the C library unchanged.
 *
 * The emulation runs as a child without a shell (its arguments are the node's path, the CDB in
 * hexadecimal and the transfer size) and answers on its standard output: a header line, then
 * the data. Nothing is written to the caller's standard streams.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/solaris-io/sys_dkio.h"
#include "platform/solaris-io/sys_uscsi.h"

#define EMULATION "/usr/lib/simhost/standin/scsi"
#define DEVICES_PREFIX "/devices/"
#define DELETED_SUFFIX " (deleted)"
#define MAX_HEADER 1024

extern char** environ;

typedef int (*ioctl_fn)(int, unsigned long, ...);

static int real_ioctl(int fd, unsigned long request, void* arg) {
    static ioctl_fn real;
    if (real == NULL) real = (ioctl_fn)dlsym(RTLD_NEXT, "ioctl");
    if (real != NULL) return real(fd, request, arg);
    return (int)syscall(SYS_ioctl, fd, request, arg);
}

/* The path of the node behind fd when it is a simulated device (a node whose LUN has been
 * replaced still names its old path). */
static int device_path(int fd, char* path, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, size - 1);
    if (n <= 0) return 0;
    path[n] = '\0';
    size_t len = (size_t)n, tail = strlen(DELETED_SUFFIX);
    if (len > tail && strcmp(path + len - tail, DELETED_SUFFIX) == 0) path[len - tail] = '\0';
    return strncmp(path, DEVICES_PREFIX, strlen(DEVICES_PREFIX)) == 0;
}

/* The environment of the emulation: a fixed search path and the simulator's own locations. */
static void child_environment(char** env, size_t size, char* storage, size_t room) {
    size_t n = 0, used = 0;
    env[n++] = "PATH=/usr/bin:/bin";
    for (char** e = environ; e != NULL && *e != NULL && n + 1 < size; ++e) {
        if (strncmp(*e, "SIMHOST_STATE=", 14) != 0 && strncmp(*e, "SIMHOST_ROOT=", 13) != 0)
            continue;
        size_t len = strlen(*e) + 1;
        if (used + len > room) break;
        memcpy(storage + used, *e, len);
        env[n++] = storage + used;
        used += len;
    }
    env[n] = NULL;
}

/* Starts the emulation with argv; its standard output is *out. The child's pid, or -1. */
static pid_t start(char* const argv[], int* out) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* env[8];
    char storage[2048];
    child_environment(env, sizeof env / sizeof env[0], storage, sizeof storage);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, EMULATION, &actions, NULL, argv, env);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    *out = fds[0];
    return pid;
}

static void finish(pid_t pid, int out) {
    close(out);
    int status;
    /* The caller may reap children itself; the answer was read already. */
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

static ssize_t read_some(int fd, void* buf, size_t size) {
    for (;;) {
        ssize_t got = read(fd, buf, size);
        if (got >= 0 || errno != EINTR) return got;
    }
}

/* The header line (without its line end) into line; the bytes read after it stay in
 * rest[0..*rest_len). 0 on success. */
static int read_header(int fd, char* line, size_t size, char* rest, size_t* rest_len) {
    char buf[MAX_HEADER];
    size_t used = 0;
    for (;;) {
        char* nl = memchr(buf, '\n', used);
        if (nl != NULL) {
            size_t len = (size_t)(nl - buf);
            if (len >= size) return -1;
            memcpy(line, buf, len);
            line[len] = '\0';
            *rest_len = used - len - 1;
            memcpy(rest, nl + 1, *rest_len);
            return 0;
        }
        if (used == sizeof buf) return -1;
        ssize_t got = read_some(fd, buf + used, sizeof buf - used);
        if (got <= 0) return -1;
        used += (size_t)got;
    }
}

static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

static int fail(int error) {
    errno = error;
    return -1;
}

/* "error N" answers: the request fails with errno N. */
static int refused(const char* line) {
    int e = 0;
    if (sscanf(line, "error %d", &e) == 1 && e > 0) return e;
    return 0;
}

static int emulate_uscsi(const char* path, struct uscsi_cmd* u) {
    if (u == NULL || u->uscsi_cdb == NULL || u->uscsi_cdblen == 0 || u->uscsi_cdblen > 16)
        return fail(EINVAL);
    char cdb[33], size[24], flags[16];
    for (int i = 0; i < u->uscsi_cdblen; ++i)
        snprintf(cdb + 2 * i, 3, "%02x", (unsigned char)u->uscsi_cdb[i]);
    size_t buflen = u->uscsi_bufaddr != NULL ? u->uscsi_buflen : 0;
    snprintf(size, sizeof size, "%zu", buflen);
    snprintf(flags, sizeof flags, "%#x", (unsigned)u->uscsi_flags);
    char* argv[] = {EMULATION, "uscsi", (char*)path, cdb, size, flags, NULL};
    int out;
    pid_t pid = start(argv, &out);
    if (pid < 0) return fail(EIO);
    char line[MAX_HEADER], rest[MAX_HEADER];
    size_t rest_len = 0;
    int status = 0;
    char sense[2 * 255 + 1];
    size_t length = 0;
    int rc = read_header(out, line, sizeof line, rest, &rest_len);
    if (rc == 0 && refused(line)) {
        finish(pid, out);
        return fail(refused(line));
    }
    if (rc != 0 || sscanf(line, "ok %d %510s %zu", &status, sense, &length) != 3) {
        finish(pid, out);
        return fail(EIO);
    }
    /* The data, never more than the caller's buffer holds. */
    size_t copied = 0;
    size_t take = rest_len < length ? rest_len : length;
    if (take > buflen) take = buflen;
    if (take > 0) memcpy(u->uscsi_bufaddr, rest, take);
    copied = take;
    size_t seen = rest_len;
    char chunk[4096];
    while (seen < length) {
        ssize_t got = read_some(out, chunk, sizeof chunk);
        if (got <= 0) break;
        size_t g = (size_t)got;
        if (seen + g > length) g = length - seen;
        if (copied < buflen) {
            size_t n = g < buflen - copied ? g : buflen - copied;
            memcpy(u->uscsi_bufaddr + copied, chunk, n);
            copied += n;
        }
        seen += g;
    }
    finish(pid, out);
    u->uscsi_status = (short)status;
    u->uscsi_resid = buflen - copied;
    /* Sense data go to the caller's request-sense buffer whenever it gave one. */
    size_t sense_len = strcmp(sense, "-") == 0 ? 0 : strlen(sense) / 2;
    size_t room = u->uscsi_rqbuf != NULL ? u->uscsi_rqlen : 0;
    size_t n = sense_len < room ? sense_len : room;
    for (size_t i = 0; i < n; ++i) {
        int hi = hex_value(sense[2 * i]), lo = hex_value(sense[2 * i + 1]);
        u->uscsi_rqbuf[i] = (char)((hi < 0 ? 0 : hi) << 4 | (lo < 0 ? 0 : lo));
    }
    u->uscsi_rqstatus = 0;
    u->uscsi_rqresid = (unsigned char)(room - n);
    return 0;
}

static int emulate_dkinfo(const char* path, struct dk_cinfo* info) {
    if (info == NULL) return fail(EFAULT);
    char* argv[] = {EMULATION, "dkinfo", (char*)path, NULL};
    int out;
    pid_t pid = start(argv, &out);
    if (pid < 0) return fail(EIO);
    char line[MAX_HEADER], rest[MAX_HEADER];
    size_t rest_len = 0;
    int rc = read_header(out, line, sizeof line, rest, &rest_len);
    finish(pid, out);
    if (rc != 0) return fail(EIO);
    if (refused(line)) return fail(refused(line));
    char cname[DK_DEVLEN], dname[DK_DEVLEN];
    unsigned ctype, cnum, unit, partition, maxtransfer;
    if (sscanf(line, "ok %15s %u %u %15s %u %u %u", cname, &ctype, &cnum, dname, &unit, &partition,
               &maxtransfer) != 7)
        return fail(EIO);
    memset(info, 0, sizeof *info);
    snprintf(info->dki_cname, sizeof info->dki_cname, "%s", cname);
    info->dki_ctype = (unsigned short)ctype;
    info->dki_cnum = (unsigned short)cnum;
    snprintf(info->dki_dname, sizeof info->dki_dname, "%s", dname);
    info->dki_unit = unit;
    info->dki_partition = (unsigned short)partition;
    info->dki_maxtransfer = (unsigned short)maxtransfer;
    return 0;
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (request == USCSICMD || request == DKIOCINFO) {
        int saved = errno;
        char path[4096];
        if (device_path(fd, path, sizeof path)) {
            errno = saved;
            return request == USCSICMD ? emulate_uscsi(path, arg) : emulate_dkinfo(path, arg);
        }
        errno = saved;
    }
    return real_ioctl(fd, request, arg);
}
