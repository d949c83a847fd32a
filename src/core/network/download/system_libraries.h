#pragma once

#include <QString>

#include <curl/curl.h>
#ifndef _WIN32
#include <openssl/evp.h>
#endif

namespace download {

// The libcurl entry points the downloads use, with libcurl's own signatures.
//
// Where libcurl is a shared library (everywhere but Windows, where it is linked in), it and the
// libraries it brings (TLS, Kerberos, LDAP, SSH, IDN: about thirty) are loaded at the first
// download, on the download's thread, not when the launcher starts: loaded at start they cost
// the window a quarter of its time to appear and 5 MB of memory that most starts never use.
struct CurlLibrary {
    decltype(&curl_global_init) global_init;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_pause) easy_pause;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
    decltype(&curl_multi_init) multi_init;
    decltype(&curl_multi_cleanup) multi_cleanup;
    decltype(&curl_multi_add_handle) multi_add_handle;
    decltype(&curl_multi_remove_handle) multi_remove_handle;
    decltype(&curl_multi_perform) multi_perform;
    decltype(&curl_multi_poll) multi_poll;
    decltype(&curl_multi_wakeup) multi_wakeup;
    decltype(&curl_multi_info_read) multi_info_read;
    decltype(&curl_version_info) version_info;
    decltype(&curl_url) url;
    decltype(&curl_url_cleanup) url_cleanup;
    decltype(&curl_url_set) url_set;
    decltype(&curl_url_get) url_get;
    decltype(&curl_free) free;
};

// The oldest libcurl the downloads can run on: protocol lists for the first request and for
// redirects (CURLOPT_PROTOCOLS_STR, CURLOPT_REDIR_PROTOCOLS_STR) came with 7.85.0, and an older
// library would take neither and follow a redirect to any protocol it knows.
constexpr unsigned int minimumCurlVersion = 0x075500;

// libcurl, loaded and initialised on the first call from any thread; nullptr when it cannot be
// loaded or is older than minimumCurlVersion, with the reason in `error`.
const CurlLibrary* curlLibrary(QString* error = nullptr);

#ifndef _WIN32
// OpenSSL's digest functions, for the downloads' SHA-256, loaded like libcurl at first use
// (Windows hashes with its own CNG).
struct CryptoLibrary {
    decltype(&EVP_MD_CTX_new) md_ctx_new;
    decltype(&EVP_MD_CTX_free) md_ctx_free;
    decltype(&EVP_sha256) sha256;
    decltype(&EVP_DigestInit_ex) digest_init;
    decltype(&EVP_DigestUpdate) digest_update;
    decltype(&EVP_DigestFinal_ex) digest_final;
    decltype(&EVP_MD_CTX_copy_ex) md_ctx_copy;
};

// libcrypto, loaded on the first call from any thread; nullptr when it cannot be, with the
// reason in `error`.
const CryptoLibrary* cryptoLibrary(QString* error = nullptr);
#endif

} // namespace download
