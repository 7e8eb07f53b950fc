# The Vazirmatn font comes from the npm package "vazirmatn", fetched by scripts/setup into
# third_party/vazirmatn (not committed). When it is there, it is embedded as a Qt resource and
# main registers it; without it the style sheets fall back to the next families of their stack.
set(VELMARAN_FONT_DIR "${PROJECT_SOURCE_DIR}/third_party/vazirmatn" CACHE PATH "Folder holding Vazirmatn .ttf files")
set(VELMARAN_FONT_QRC "")
file(GLOB _vazir_fonts "${VELMARAN_FONT_DIR}/Vazirmatn-Regular.ttf" "${VELMARAN_FONT_DIR}/Vazirmatn-Bold.ttf"
     "${VELMARAN_FONT_DIR}/Vazirmatn-Medium.ttf" "${VELMARAN_FONT_DIR}/Vazirmatn-SemiBold.ttf")
if(_vazir_fonts)
    set(_qrc "${CMAKE_BINARY_DIR}/fonts.qrc")
    set(_content "<RCC><qresource prefix=\"/fonts\">\n")
    foreach(_f IN LISTS _vazir_fonts)
        get_filename_component(_n "${_f}" NAME)
        string(APPEND _content "  <file alias=\"${_n}\">${_f}</file>\n")
    endforeach()
    string(APPEND _content "</qresource></RCC>\n")
    file(WRITE "${_qrc}.in" "${_content}")
    configure_file("${_qrc}.in" "${_qrc}" COPYONLY)
    set(VELMARAN_FONT_QRC "${_qrc}")
    message(STATUS "Vazirmatn font embedded: ${_vazir_fonts}")
else()
    message(STATUS "Vazirmatn font not found in ${VELMARAN_FONT_DIR}; the interface falls back to Segoe UI / Tahoma")
endif()
