#include "platform/windows/win32_trust.h"

#include "platform/windows/win32_services.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <bcrypt.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#ifdef _MSC_VER
#pragma comment(lib, "wintrust.lib")
#pragma comment(lib, "crypt32.lib")
#pragma comment(lib, "bcrypt.lib")
#endif

namespace platform::win32 {

namespace {

std::string hexStatus(long status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(status));
    return text;
}

// The answers a publisher meets in practice, said plainly; anything else in the system's words.
std::string describeStatus(long status) {
    switch (static_cast<unsigned long>(status)) {
    case 0x800B0100UL: // TRUST_E_NOSIGNATURE
        return "the file carries no signature";
    case 0x80096010UL: // TRUST_E_BAD_DIGEST
        return "the file was changed after it was signed";
    case 0x800B0109UL: // CERT_E_UNTRUSTEDROOT
        return "the signature's certificate chain ends in a root this system does not trust";
    case 0x800B010AUL: // CERT_E_CHAINING
        return "the signature's certificate chain is incomplete";
    case 0x800B010CUL: // CERT_E_REVOKED
        return "the signing certificate has been revoked";
    case 0x800B0101UL: // CERT_E_EXPIRED
        return "the signing certificate had expired when the file was signed";
    case 0x800B0111UL: // TRUST_E_EXPLICIT_DISTRUST
        return "the signature is explicitly distrusted on this system";
    case 0x800B0003UL: // TRUST_E_SUBJECT_FORM_UNKNOWN
        return "the file's form cannot carry a signature";
    case 0x80092026UL: // CRYPT_E_SECURITY_SETTINGS
        return "the system's security settings forbid this signature";
    default:
        return systemMessage(static_cast<unsigned long>(status));
    }
}

// Hashed here rather than asked of the certificate store's properties: the encoding is what a
// thumbprint is defined over, and this works the same on every system the launcher runs on.
struct AlgorithmCloser {
    void operator()(void* algorithm) const noexcept { BCryptCloseAlgorithmProvider(algorithm, 0); }
};
struct HashDestroyer {
    void operator()(void* hash) const noexcept { BCryptDestroyHash(hash); }
};

std::optional<Thumbprint> sha256(const unsigned char* bytes, unsigned long size) {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
        return std::nullopt;
    const std::unique_ptr<void, AlgorithmCloser> algorithm(opened);
    BCRYPT_HASH_HANDLE created = nullptr;
    if (!BCRYPT_SUCCESS(BCryptCreateHash(algorithm.get(), &created, nullptr, 0, nullptr, 0, 0)))
        return std::nullopt;
    // Declared after the algorithm, so destroyed before it, as the API asks.
    const std::unique_ptr<void, HashDestroyer> hash(created);
    Thumbprint digest{};
    if (!BCRYPT_SUCCESS(BCryptHashData(hash.get(), const_cast<PUCHAR>(bytes), size, 0)) ||
        !BCRYPT_SUCCESS(BCryptFinishHash(hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0)))
        return std::nullopt;
    return digest;
}

// The state data of a verification must be released whatever happened after it.
class VerificationState {
public:
    explicit VerificationState(WINTRUST_DATA& data) : _data(data) {}
    ~VerificationState() {
        GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
        _data.dwStateAction = WTD_STATEACTION_CLOSE;
        WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &_data);
    }
    VerificationState(const VerificationState&) = delete;
    VerificationState& operator=(const VerificationState&) = delete;

private:
    WINTRUST_DATA& _data;
};

std::optional<Thumbprint> signerOf(HANDLE stateData) {
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(stateData);
    CRYPT_PROVIDER_SGNR* signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    // Certificate 0 of the signer's chain is the one that signed, the rest lead to the root.
    CRYPT_PROVIDER_CERT* certificate = signer ? WTHelperGetProvCertFromChain(signer, 0) : nullptr;
    if (!certificate || !certificate->pCert || !certificate->pCert->pbCertEncoded)
        return std::nullopt;
    return sha256(certificate->pCert->pbCertEncoded, certificate->pCert->cbCertEncoded);
}

} // namespace

std::string toHex(const Thumbprint& thumbprint) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const unsigned char byte : thumbprint) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

TrustVerdict verifySetupSignature(const std::wstring& path, const std::vector<Thumbprint>& pins, void* held) {
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = path.c_str();
    file.hFile = held ? static_cast<HANDLE>(held) : nullptr;

    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    // No extra revocation checking asked for: the machine's policy decides, as for any
    // program the system itself checks.
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    // Neither WTD_HASH_ONLY_FLAG nor a cache-only retrieval: the whole file's digest and the
    // whole chain are checked.
    data.dwProvFlags = 0;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    TrustVerdict verdict;
    verdict.status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    const VerificationState state(data);
    if (verdict.status != 0) {
        verdict.reason =
            "WinVerifyTrust " + hexStatus(verdict.status) + ": " + describeStatus(verdict.status);
        return verdict;
    }
    verdict.signer = signerOf(data.hWVTStateData);
    if (!verdict.signer) {
        verdict.reason = "the signing certificate could not be read from the signature";
        return verdict;
    }
    verdict.trusted = std::find(pins.begin(), pins.end(), *verdict.signer) != pins.end();
    if (!verdict.trusted)
        verdict.reason =
            "signed by a certificate that is not a pinned publisher (SHA-256 " + toHex(*verdict.signer) + ")";
    return verdict;
}

} // namespace platform::win32
