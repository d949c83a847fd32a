#include "core/network/download/system_libraries.h"

#ifndef _WIN32
#include <QLibrary>
#endif

namespace download {

namespace {

// A library's table once loading was tried: the table, or why there is none.
template <typename Api>
struct Loaded {
    Api api{};
    QString error;

    const Api* table(QString* why) const {
        if (error.isEmpty())
            return &api;
        if (why)
            *why = error;
        return nullptr;
    }
};
using LoadedCurl = Loaded<CurlLibrary>;

// Why this libcurl cannot run the downloads; empty when it can.
QString tooOld(const CurlLibrary& api) {
    const curl_version_info_data* info = api.version_info(CURLVERSION_NOW);
    if (!info)
        return QStringLiteral("libcurl does not say its version");
    if (info->version_num >= minimumCurlVersion)
        return {};
    return QStringLiteral("libcurl ") + QString::fromLatin1(info->version ? info->version : "?") +
           QStringLiteral(" is older than 7.85.0, which downloads need");
}

#ifdef _WIN32
// Linked in statically: the table is libcurl's own functions.
LoadedCurl loadCurl() {
    LoadedCurl loaded;
    loaded.api = CurlLibrary{
        &curl_global_init,   &curl_easy_init,     &curl_easy_cleanup,     &curl_easy_setopt,
        &curl_easy_pause,    &curl_easy_strerror, &curl_slist_append,     &curl_slist_free_all,
        &curl_multi_init,    &curl_multi_cleanup, &curl_multi_add_handle, &curl_multi_remove_handle,
        &curl_multi_perform, &curl_multi_poll,    &curl_multi_wakeup,     &curl_multi_info_read,
        &curl_version_info,  &curl_url,           &curl_url_cleanup,      &curl_url_set,
        &curl_url_get,       &curl_free};
    return loaded;
}
#else
template <typename F>
void resolve(QLibrary& library, const char* name, F& slot, QString& error) {
    slot = reinterpret_cast<F>(library.resolve(name));
    if (!slot && error.isEmpty())
        error = library.fileName() + QStringLiteral(" has no ") + QString::fromLatin1(name);
}

LoadedCurl loadCurl() {
    LoadedCurl loaded;
    // The name of libcurl's ABI since 7.16; what this build's headers describe.
    QLibrary library(QStringLiteral("curl"), 4);
    if (!library.load()) {
        loaded.error = QStringLiteral("cannot load libcurl: ") + library.errorString();
        return loaded;
    }
    CurlLibrary& api = loaded.api;
    QString& error = loaded.error;
    // The version first: a library too old for the engine is named as such, not by the first
    // function it happens to lack.
    resolve(library, "curl_version_info", api.version_info, error);
    if (!error.isEmpty())
        return loaded;
    if (QString old = tooOld(api); !old.isEmpty()) {
        error = std::move(old);
        return loaded;
    }
    resolve(library, "curl_global_init", api.global_init, error);
    resolve(library, "curl_easy_init", api.easy_init, error);
    resolve(library, "curl_easy_cleanup", api.easy_cleanup, error);
    resolve(library, "curl_easy_setopt", api.easy_setopt, error);
    resolve(library, "curl_easy_pause", api.easy_pause, error);
    resolve(library, "curl_easy_strerror", api.easy_strerror, error);
    resolve(library, "curl_slist_append", api.slist_append, error);
    resolve(library, "curl_slist_free_all", api.slist_free_all, error);
    resolve(library, "curl_multi_init", api.multi_init, error);
    resolve(library, "curl_multi_cleanup", api.multi_cleanup, error);
    resolve(library, "curl_multi_add_handle", api.multi_add_handle, error);
    resolve(library, "curl_multi_remove_handle", api.multi_remove_handle, error);
    resolve(library, "curl_multi_perform", api.multi_perform, error);
    resolve(library, "curl_multi_poll", api.multi_poll, error);
    resolve(library, "curl_multi_wakeup", api.multi_wakeup, error);
    resolve(library, "curl_multi_info_read", api.multi_info_read, error);
    resolve(library, "curl_url", api.url, error);
    resolve(library, "curl_url_cleanup", api.url_cleanup, error);
    resolve(library, "curl_url_set", api.url_set, error);
    resolve(library, "curl_url_get", api.url_get, error);
    resolve(library, "curl_free", api.free, error);
    // The library stays loaded for the life of the process (QLibrary unloads only when asked).
    return loaded;
}
#endif

const LoadedCurl& loadedCurl() {
    // Loaded once, whichever thread asks first; the others wait for it.
    static const LoadedCurl loaded = []() {
        LoadedCurl curl = loadCurl();
#ifdef _WIN32
        // Loaded by name elsewhere, where loadCurl reads the version before anything else.
        if (curl.error.isEmpty())
            curl.error = tooOld(curl.api);
#endif
        if (curl.error.isEmpty()) {
            const CURLcode code = curl.api.global_init(CURL_GLOBAL_DEFAULT);
            if (code != CURLE_OK)
                curl.error = QStringLiteral("cannot start libcurl: ") +
                             QString::fromUtf8(curl.api.easy_strerror(code));
        }
        return curl;
    }();
    return loaded;
}

} // namespace

const CurlLibrary* curlLibrary(QString* error) {
    return loadedCurl().table(error);
}

#ifndef _WIN32
const CryptoLibrary* cryptoLibrary(QString* error) {
    static const Loaded<CryptoLibrary> loaded = []() {
        Loaded<CryptoLibrary> crypto;
        // The ABI this build's headers describe: libcrypto.so.3 for OpenSSL 3.
        QLibrary library(QStringLiteral("crypto"), QStringLiteral(ZENTHRA_LIBCRYPTO_VERSION));
        if (!library.load()) {
            crypto.error = QStringLiteral("cannot load libcrypto: ") + library.errorString();
            return crypto;
        }
        CryptoLibrary& api = crypto.api;
        resolve(library, "EVP_MD_CTX_new", api.md_ctx_new, crypto.error);
        resolve(library, "EVP_MD_CTX_free", api.md_ctx_free, crypto.error);
        resolve(library, "EVP_sha256", api.sha256, crypto.error);
        resolve(library, "EVP_DigestInit_ex", api.digest_init, crypto.error);
        resolve(library, "EVP_DigestUpdate", api.digest_update, crypto.error);
        resolve(library, "EVP_DigestFinal_ex", api.digest_final, crypto.error);
        resolve(library, "EVP_MD_CTX_copy_ex", api.md_ctx_copy, crypto.error);
        return crypto;
    }();
    return loaded.table(error);
}
#endif

} // namespace download
