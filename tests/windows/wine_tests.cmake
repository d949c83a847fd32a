# The Windows build's tests under Wine, run from the Linux build's CTest: they need the Linux
# reference service built here and a cross build (./scripts/test makes one in build-win/ when
# the Windows SDK is found). Without Wine or the cross build they are skipped with the reason.
set(ZENTHRA_WINDOWS_BUILD_DIR "${CMAKE_SOURCE_DIR}/build-win" CACHE PATH
    "Windows cross build whose deploy folder, installer and demo programs the Wine tests run")

function(zenthra_wine_test name script timeout)
    set(_work ${CMAKE_CURRENT_BINARY_DIR}/${name}.wine)
    add_test(NAME ${name} COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/${script})
    set(_service "")
    if(TARGET launcher-service)
        set(_service $<TARGET_FILE:launcher-service>)
    endif()
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "WIN_BUILD=${ZENTHRA_WINDOWS_BUILD_DIR};SERVICE=${_service};SOURCE_DIR=${CMAKE_SOURCE_DIR};WORK=${_work};SHOTS=${_work}/screenshots"
        SKIP_RETURN_CODE 77
        TIMEOUT ${timeout}
        # Wine on two shared cores: one Wine test at a time, each in its own prefix.
        RESOURCE_LOCK wine
        LABELS windows)
endfunction()

zenthra_wine_test(wine_update_script test_update_script.sh 300)
zenthra_wine_test(wine_journey test_journey.sh 420)
zenthra_wine_test(wine_bad_setup test_bad_setup.sh 300)
zenthra_wine_test(wine_high_dpi test_high_dpi.sh 300)
zenthra_wine_test(wine_installer test_installer.sh 420)
zenthra_wine_test(wine_single_instance test_single_instance.sh 600)
zenthra_wine_test(wine_log_file test_log_file.sh 420)
zenthra_wine_test(wine_crash_dump test_crash_dump.sh 420)
# Signing needs no Wine, only the installer tools and a Windows program to sign.
zenthra_wine_test(windows_installer_signing test_installer_signing.sh 300)
set_tests_properties(windows_installer_signing PROPERTIES RESOURCE_LOCK "")
# The Windows layer's own tests run their probe programs under Wine too. The sanitizer suite
# leaves out everything labelled windows: the Windows programs these run are not instrumented.
foreach(_test IN ITEMS test_platform_windows test_signature_windows)
    if(TEST ${_test})
        set_tests_properties(${_test} PROPERTIES LABELS windows)
    endif()
endforeach()
