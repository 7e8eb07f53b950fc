# The Vazirmatn font comes from the npm package "vazirmatn", fetched by scripts/setup into
# third_party/vazirmatn (not committed). When it is there, it is embedded as a Qt resource and
# main registers it; without it the style sheets fall back to the next families of their stack.
# The faces are stored uncompressed, so that start-up hands the font database the bytes where
# they lie in the program's mapped image instead of unpacking a copy of each.
set(VELMARAN_FONT_DIR "${PROJECT_SOURCE_DIR}/third_party/vazirmatn" CACHE PATH "Folder holding Vazirmatn .ttf files")
set(VELMARAN_FONT_QRC "")
file(GLOB _vazir_fonts "${VELMARAN_FONT_DIR}/Vazirmatn-Regular.ttf" "${VELMARAN_FONT_DIR}/Vazirmatn-Bold.ttf"
     "${VELMARAN_FONT_DIR}/Vazirmatn-Medium.ttf" "${VELMARAN_FONT_DIR}/Vazirmatn-SemiBold.ttf")
if(_vazir_fonts)
    set(_qrc "${CMAKE_BINARY_DIR}/fonts.qrc")
    set(_content "<RCC><qresource prefix=\"/fonts\">\n")
    foreach(_f IN LISTS _vazir_fonts)
        get_filename_component(_n "${_f}" NAME)
        string(APPEND _content "  <file alias=\"${_n}\" compression-algorithm=\"none\">${_f}</file>\n")
    endforeach()
    string(APPEND _content "</qresource></RCC>\n")
    file(WRITE "${_qrc}.in" "${_content}")
    configure_file("${_qrc}.in" "${_qrc}" COPYONLY)
    set(VELMARAN_FONT_QRC "${_qrc}")
    message(STATUS "Vazirmatn font embedded: ${_vazir_fonts}")
else()
    message(STATUS "Vazirmatn font not found in ${VELMARAN_FONT_DIR}; the interface falls back to Segoe UI / Tahoma")
endif()

# Where the font database is fontconfig's (Linux), start-up reads fontconfig's configuration on
# a thread of its own while the application object is made (shell::begin_font_warm_up).
add_library(velmaran_font_config INTERFACE)
if(NOT WIN32)
    find_package(PkgConfig QUIET)
    if(PKG_CONFIG_FOUND)
        pkg_check_modules(FONTCONFIG IMPORTED_TARGET fontconfig)
    endif()
    if(FONTCONFIG_FOUND)
        target_link_libraries(velmaran_font_config INTERFACE PkgConfig::FONTCONFIG)
        target_compile_definitions(velmaran_font_config INTERFACE VELMARAN_HAVE_FONTCONFIG=1)
    endif()
endif()
