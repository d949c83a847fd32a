# Fails when a source file includes a header of a layer above its own. The libraries already
# refuse to link upwards, but a header-only include (a template, an inline function, a class
# definition) slips past the linker; this reads the #include lines instead.
#
#   cmake -DSOURCE_DIR=<checkout>/src -P check_layers.cmake
#
# Layers, from the bottom: base (src/core/*), platform (src/platform/**), network
# (src/core/network/**), domain (src/features/*/domain/**), ui (everything else but main.cpp),
# the executable (main.cpp). Below ui nothing includes Qt's Gui or Widgets, and the Win32 files
# (platform/windows/win32_*) include no Qt at all, so they stay plain C++ over the Windows API.
if(NOT SOURCE_DIR)
    message(FATAL_ERROR "SOURCE_DIR is not set")
endif()
# Relative to the folder cmake runs in, and a check that read nothing would pass.
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
if(NOT IS_DIRECTORY "${SOURCE_DIR}")
    message(FATAL_ERROR "SOURCE_DIR ${SOURCE_DIR} is not a folder")
endif()

function(layer_of path out)
    if(path MATCHES "^main\\.cpp$")
        set(${out} 5 PARENT_SCOPE)
    elseif(path MATCHES "^platform/")
        set(${out} 1 PARENT_SCOPE)
    elseif(path MATCHES "^core/network/")
        set(${out} 2 PARENT_SCOPE)
    elseif(path MATCHES "^core/base/")
        set(${out} 0 PARENT_SCOPE)
    elseif(path MATCHES "^features/[^/]+/domain/")
        set(${out} 3 PARENT_SCOPE)
    else()
        set(${out} 4 PARENT_SCOPE)
    endif()
endfunction()

set(_names base platform network domain ui executable)
file(GLOB_RECURSE _files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
if(NOT _files)
    message(FATAL_ERROR "no sources under ${SOURCE_DIR}")
endif()
list(SORT _files)
set(_faults 0)
set(_edges 0)
foreach(_file IN LISTS _files)
    layer_of(${_file} _from)
    list(GET _names ${_from} _from_name)
    file(STRINGS ${SOURCE_DIR}/${_file} _includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(_line IN LISTS _includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1" _target "${_line}")
        if(EXISTS ${SOURCE_DIR}/${_target})
            math(EXPR _edges "${_edges} + 1")
            layer_of(${_target} _to)
            if(_to GREATER _from)
                list(GET _names ${_to} _to_name)
                message(SEND_ERROR "${_file} (${_from_name}) includes ${_target} (${_to_name})")
                math(EXPR _faults "${_faults} + 1")
            endif()
        elseif(_from LESS 4 AND _target MATCHES "^(QtGui|QtWidgets)/|^Q(Widget|Application|GuiApplication|Painter|Pixmap|Image|Font|Window|Screen|Icon|Color)$")
            message(SEND_ERROR "${_file} (${_from_name}) includes ${_target}, which is Gui or Widgets")
            math(EXPR _faults "${_faults} + 1")
        elseif(_file MATCHES "^platform/windows/win32_" AND _target MATCHES "^Q|^qcoro|^Qt")
            message(SEND_ERROR "${_file} is part of the Win32 layer and includes ${_target}, which is Qt")
            math(EXPR _faults "${_faults} + 1")
        endif()
    endforeach()
endforeach()

list(LENGTH _files _count)
if(_faults GREATER 0)
    message(FATAL_ERROR "${_faults} include(s) reach above their layer")
endif()
message(STATUS "${_count} files, ${_edges} includes of the launcher's own headers, none above its layer")
