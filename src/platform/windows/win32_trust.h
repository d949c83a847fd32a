#pragma once

// Checking who signed a setup program, in plain Win32 and standard C++ without Qt, so that it
// compiles and is tested on its own with a Windows toolchain (mingw-w64 under Wine here).

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace platform::win32 {

// A certificate's SHA-256 thumbprint: the hash of its whole DER encoding, as the certificate
// dialog and `Get-AuthenticodeSignature` show it.
using Thumbprint = std::array<unsigned char, 32>;

struct TrustVerdict {
    bool trusted = false;
    // What WinVerifyTrust answered: 0 for a valid signature (the signer then decides), else
    // its error, such as 0x800B0100 for no signature or 0x80096010 for a changed file.
    long status = 0;
    // The signing certificate, when a valid signature named one.
    std::optional<Thumbprint> signer;
    // Why the file may not run, UTF-8; empty when trusted.
    std::string reason;
};

// Verifies the Authenticode signature of the file at `path` the way the system's default
// policy does (no UI, the whole file's digest, the chain and revocation as configured on this
// machine), then takes the signing certificate from the signature's provider data. Trusted
// only when the signature is valid and that certificate's thumbprint is one of `pins`: an
// empty list trusts nothing. Blocks (revocation may go to the network): call it off the UI
// thread. Never throws for a bad file; every refusal carries its reason. With `held` (a handle
// opened for reading, see openForStart) the bytes are read through it, so the file checked is
// the one held, whatever its path leads to by then.
TrustVerdict verifySetupSignature(const std::wstring& path, const std::vector<Thumbprint>& pins,
                                  void* held = nullptr);

// Upper-case hex, no separators.
std::string toHex(const Thumbprint& thumbprint);

} // namespace platform::win32
