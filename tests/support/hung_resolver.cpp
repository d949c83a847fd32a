// Preloaded into a test process (LD_PRELOAD), this getaddrinfo never answers for a name under
// "hang.invalid", as a resolver behind a dead DNS server does; every other name goes to the
// system's. zenthra_hung_lookups counts the lookups it is holding.
#include <dlfcn.h>
#include <netdb.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

extern "C" {

std::atomic<int> zenthra_hung_lookups{0};

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** result) {
    if (node && std::strstr(node, "hang.invalid")) {
        ++zenthra_hung_lookups;
        for (;;)
            ::sleep(3600);
    }
    using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    return real(node, service, hints, result);
}

} // extern "C"
