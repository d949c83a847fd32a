// Verifies one file with the Win32 signature check and prints the verdict, so that a Linux
// test can drive the real Windows code under Wine. Arguments: the file, then the pinned
// thumbprints as 64 hex digits each (already normalised by the launcher's own parser).
// Output, UTF-8 on one line: "trusted SIGNER" or "refused STATUS SIGNER REASON", where STATUS
// is WinVerifyTrust's answer as 0x%08X and SIGNER the signing certificate's thumbprint or "-".

#include "platform/windows/win32_services.h"
#include "platform/windows/win32_trust.h"

#include <cstdio>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>

using namespace platform::win32;

namespace {

bool parseThumbprint(const std::wstring& hex, Thumbprint& out) {
    if (hex.size() != out.size() * 2)
        return false;
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned value = 0;
        if (std::swscanf(hex.substr(i * 2, 2).c_str(), L"%2x", &value) != 1)
            return false;
        out[i] = static_cast<unsigned char>(value);
    }
    return true;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fputs("usage: trust_probe FILE [THUMBPRINT...]\n", stderr);
        return 2;
    }
    std::vector<Thumbprint> pins;
    for (int i = 2; i < argc; ++i) {
        Thumbprint pin{};
        if (!parseThumbprint(argv[i], pin)) {
            std::fprintf(stderr, "not a thumbprint: %s\n", toUtf8(argv[i]).c_str());
            return 2;
        }
        pins.push_back(pin);
    }
    const TrustVerdict verdict = verifySetupSignature(argv[1], pins);
    const std::string signer = verdict.signer ? toHex(*verdict.signer) : std::string("-");
    char status[16];
    std::snprintf(status, sizeof status, "0x%08lX", static_cast<unsigned long>(verdict.status));
    const std::string line = verdict.trusted
                                 ? "trusted " + signer
                                 : "refused " + std::string(status) + " " + signer + " " + verdict.reason;
    _setmode(_fileno(stdout), _O_BINARY);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return 0;
}
