# The pipe transport check: test_pipe_transport starts pipe_echo_child through the browser
# launcher, as Chrome is started, and talks to it over the DevTools pipe. Plain programs on
# Qt Core, so that a cross build without Qt Test builds and runs them too
# (VELMARAN_BUILD_PIPE_CHECK); the test build runs the check as a test of its own.
add_executable(pipe_echo_child ${CMAKE_CURRENT_LIST_DIR}/pipe_echo_child.cpp)
target_link_libraries(pipe_echo_child PRIVATE nlohmann_json::nlohmann_json)
add_executable(test_pipe_transport ${CMAKE_CURRENT_LIST_DIR}/pipe_transport_check.cpp)
target_link_libraries(test_pipe_transport PRIVATE velmaran_lib)
add_dependencies(test_pipe_transport pipe_echo_child)
if(WIN32)
    # Console programs that need nothing but their own folder.
    target_link_options(pipe_echo_child PRIVATE -static)
endif()
