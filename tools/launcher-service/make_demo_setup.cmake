# Makes the demo's Zenthra setup program large enough to watch a download: the demo setup script
# as it stands, an `exit 0`, then SIZE_MIB MiB of comment lines that the shell never reaches.
# Every line differs (block and line number), so a file put together wrongly after a resume
# cannot pass its SHA-256 by chance.
#   cmake -DSOURCE=ZenthraSetup.sh -DOUTPUT=out.sh -DSIZE_MIB=40 -P make_demo_setup.cmake
file(READ "${SOURCE}" script)
file(WRITE "${OUTPUT}.part" "${script}\nexit 0\n")

# One 64 KiB block: 1024 lines of 64 bytes, "@BLOCK@" standing for the block's number.
set(block "")
foreach(line RANGE 1023)
    string(LENGTH "${line}" digits)
    math(EXPR zeros "4 - ${digits}")
    string(REPEAT "0" ${zeros} pad)
    string(APPEND block "# Zenthra demo payload, block @BLOCK@, line ${pad}${line} ...............\n")
endforeach()

math(EXPR blocks "${SIZE_MIB} * 16 - 1")
set(batch "")
foreach(number RANGE ${blocks})
    string(LENGTH "${number}" digits)
    math(EXPR zeros "6 - ${digits}")
    string(REPEAT "0" ${zeros} pad)
    string(REPLACE "@BLOCK@" "${pad}${number}" filled "${block}")
    string(APPEND batch "${filled}")
    math(EXPR flush "${number} % 16")
    if(flush EQUAL 15)
        file(APPEND "${OUTPUT}.part" "${batch}")
        set(batch "")
    endif()
endforeach()
file(APPEND "${OUTPUT}.part" "${batch}")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
