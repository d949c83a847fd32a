// A shared library that loads but holds none of the functions the launcher looks up in it: built
// as libcurl.so.4 and libcrypto.so.N and found first, it stands for a system whose library is
// there but unusable (another build, a broken install). Built with ZENTHRA_STAND_IN_CURL_VERSION,
// it is a libcurl that says that version of itself and nothing more: one older than the
// downloads need.
#ifdef ZENTHRA_STAND_IN_CURL_VERSION
#include <curl/curl.h>

extern "C" curl_version_info_data* curl_version_info(CURLversion) {
    static curl_version_info_data info{};
    info.age = CURLVERSION_NOW;
    info.version = ZENTHRA_STAND_IN_CURL_VERSION;
    info.version_num = ZENTHRA_STAND_IN_CURL_VERSION_NUM;
    return &info;
}
#endif

extern "C" int zenthra_stand_in_library() {
    return 0;
}
