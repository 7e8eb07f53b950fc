# The WebForms test portal: the site's pages copied into the build folder and its code (the
# pages' classes and the host program) compiled with Mono's mcs. Without mcs the site is not
# built, and the tests that need it fail with the reason (never skip).
find_program(VELMARAN_MCS mcs)
set(VELMARAN_WEBFORMS_SITE ${CMAKE_BINARY_DIR}/webforms-portal/site CACHE INTERNAL "the built WebForms test site")
set(_wf ${CMAKE_CURRENT_LIST_DIR})
if(VELMARAN_MCS)
    file(GLOB_RECURSE _wf_site CONFIGURE_DEPENDS ${_wf}/site/*)
    set(_wf_lib_src ${_wf}/src/Host.cs ${_wf}/src/Settings.cs ${_wf}/src/SitePage.cs
        ${_wf}/src/Reception.cs ${_wf}/src/History.cs)
    add_custom_command(
        OUTPUT ${VELMARAN_WEBFORMS_SITE}/bin/Portal.dll ${VELMARAN_WEBFORMS_SITE}/bin/PortalHost.exe
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${VELMARAN_WEBFORMS_SITE}
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${_wf}/site ${VELMARAN_WEBFORMS_SITE}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${VELMARAN_WEBFORMS_SITE}/bin
        COMMAND ${VELMARAN_MCS} -nologo -warnaserror -target:library -out:${VELMARAN_WEBFORMS_SITE}/bin/Portal.dll
                -r:System.Web.dll -r:System.Web.Extensions.dll ${_wf_lib_src}
        COMMAND ${VELMARAN_MCS} -nologo -warnaserror -out:${VELMARAN_WEBFORMS_SITE}/bin/PortalHost.exe
                -r:System.Web.dll -r:${VELMARAN_WEBFORMS_SITE}/bin/Portal.dll ${_wf}/src/PortalHost.cs
        DEPENDS ${_wf_site} ${_wf_lib_src} ${_wf}/src/PortalHost.cs
        COMMENT "Building the WebForms test portal"
        VERBATIM)
    add_custom_target(webforms_portal ALL DEPENDS ${VELMARAN_WEBFORMS_SITE}/bin/PortalHost.exe)
else()
    message(WARNING "mcs not found: the WebForms portal tests will fail (scripts/setup installs mono-mcs)")
endif()
