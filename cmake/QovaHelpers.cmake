# One static library per src/ folder; includes are written from src/ ("core/api_client.h").
function(qova_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# Sanitized builds run several times slower; their preset scales every test's time limit.
set(QOVA_TEST_TIMEOUT_SCALE 1 CACHE STRING "Factor applied to every test's time limit")

# One QtTest executable per area file, run by CTest offscreen.
function(qova_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QOVA_TEST_OUTPUT_DIRECTORY})
  target_link_libraries(${name} PRIVATE qova_test_support Qt5::Test ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE
    QOVA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QOVA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * ${QOVA_TEST_TIMEOUT_SCALE}")
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QOVA_API_BASE_URL=;${ARG_ENV}")
endfunction()

# Adds a sub-folder only once it holds a CMakeLists.txt, so areas can land one at a time.
function(qova_add_area dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endfunction()
