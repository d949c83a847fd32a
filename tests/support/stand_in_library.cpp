// A shared library that loads but holds none of the functions the launcher looks up in it: built
// as libcurl.so.4 and libcrypto.so.N and found first, it stands for a system whose library is
// there but unusable (another build, a broken install).
extern "C" int zenthra_stand_in_library() {
    return 0;
}
