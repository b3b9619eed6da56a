// Loaded into tarvelo-cli by the tests (LD_PRELOAD): flushes of folders
// fail with EIO, as on a disk that cannot confirm a rename, except the first
// TARVELO_TEST_FOLDER_FLUSHES_THAT_WORK of them (none when not set).
// Flushes of files still work.
#include <cerrno>
#include <cstdlib>

#include <dlfcn.h>
#include <sys/stat.h>

extern "C" int fsync(int fd) {
    static int working = [] {
        const char* n = std::getenv("TARVELO_TEST_FOLDER_FLUSHES_THAT_WORK");
        return n ? std::atoi(n) : 0;
    }();
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && working-- <= 0) {
        errno = EIO;
        return -1;
    }
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}
