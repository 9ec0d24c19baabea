/* Preloaded into 32-bit Wine ahead of umockdev's preload library.
 *
 * Debian's i386 Wine is built with a 64-bit time_t, so its winebus.so calls the C
 * library's __ioctl_time64 instead of ioctl. umockdev 0.17's preload library wraps only
 * ioctl: without this shim the hidraw requests would go to the pty that stands in for
 * the node, and fail. Requests of the hidraw type ('H') go to the first ioctl in the
 * lookup order, which is umockdev's; all others to the C library's own __ioctl_time64. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <sys/ioctl.h>

typedef int (*ioctl_fn)(int, unsigned long, ...);

int __ioctl_time64(int fd, unsigned long request, ...);

int __ioctl_time64(int fd, unsigned long request, ...)
{
    static ioctl_fn mocked, next;
    va_list ap;
    void* arg;

    va_start(ap, request);
    arg = va_arg(ap, void*);
    va_end(ap);

    if (_IOC_TYPE(request) == 'H') {
        if (!mocked)
            mocked = (ioctl_fn)dlsym(RTLD_DEFAULT, "ioctl");
        if (mocked)
            return mocked(fd, request, arg);
    } else {
        if (!next)
            next = (ioctl_fn)dlsym(RTLD_NEXT, "__ioctl_time64");
        if (next)
            return next(fd, request, arg);
    }
    errno = ENOSYS;
    return -1;
}
