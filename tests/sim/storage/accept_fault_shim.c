/*
 * Preloaded into storage-sim by a test: the process's second accept() fails with ENFILE, as a
 * kernel short of sockets answers under load, without taking a connection off the backlog.
 * Every other call is the C library's.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdatomic.h>
#include <stddef.h>
#include <sys/socket.h>

static atomic_int calls;

int accept(int fd, struct sockaddr* addr, socklen_t* len) {
    static int (*real)(int, struct sockaddr*, socklen_t*);
    if (atomic_fetch_add(&calls, 1) == 1) {
        errno = ENFILE;
        return -1;
    }
    if (real == NULL) real = (int (*)(int, struct sockaddr*, socklen_t*))dlsym(RTLD_NEXT, "accept");
    if (real == NULL) {
        errno = ENOSYS;
        return -1;
    }
    return real(fd, addr, len);
}
