# One static library per src/ folder; includes are written from src/ ("core/api_client.h"). A library sees
# only its own headers and those of the libraries it links: each exports a folder of its own in the build
# tree holding links to just its headers, so an include of a layer it does not link fails to compile.
# PUBLIC lists what its headers expose to the layers above, PRIVATE what only its sources use.
function(qova_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  qova_export_headers(${name})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  # The precompiled Qt headers of the highest Qt module it names.
  set(pch core)
  if("Qt5::Widgets" IN_LIST ARG_PUBLIC OR "Qt5::Widgets" IN_LIST ARG_PRIVATE)
    set(pch widgets)
  elseif("Qt5::Gui" IN_LIST ARG_PUBLIC OR "Qt5::Gui" IN_LIST ARG_PRIVATE)
    set(pch gui)
  endif()
  qova_use_pch(${name} ${pch})
endfunction()

# The headers beside the library's sources (not below: sub-folders are libraries of their own), linked at
# their src/-relative path. Made from the source list, so a file that moves folders needs nothing else.
function(qova_export_headers name)
  set(dest ${CMAKE_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${dest})
  get_target_property(sources ${name} SOURCES)
  set(folders "")
  foreach(source ${sources})
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(folder ${path} DIRECTORY)
    list(APPEND folders ${folder})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(folder ${folders})
    file(GLOB headers CONFIGURE_DEPENDS ${folder}/*.h)
    foreach(header ${headers})
      file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR}/src ${header})
      get_filename_component(relative_folder ${relative} DIRECTORY)
      file(MAKE_DIRECTORY ${dest}/${relative_folder})
      file(CREATE_LINK ${header} ${dest}/${relative} SYMBOLIC)
    endforeach()
  endforeach()
  target_include_directories(${name} PUBLIC ${dest})
endfunction()

# A test's time limit only catches a test that hangs: it is set for a busy two-core machine, where every
# test runs several times slower than alone; sanitized builds are slower again and their preset scales it more.
set(QOVA_TEST_TIMEOUT_SCALE 6 CACHE STRING "Factor applied to every test's time limit")

# The tests of an area (a folder of tests/, with its sub-folders) are one executable, `<area>_tests`: the
# Qt headers are parsed once per batch of test files and the libraries linked once per area. Each test is
# still its own CTest test, own process and own time limit: CTest runs the area's executable with the name
# of the test's first source file (support/test_main.h). INCLUDES are folders of other areas' test support.
# PROCESSORS is how many cores the test keeps busy (servers and their clients, worker pools), so `ctest -j`
# on a small machine runs fewer of them at once; RESOURCE_LOCK names what no two tests may hold together.
function(qova_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;PROCESSORS" "SOURCES;LIBS;INCLUDES;ENV;RESOURCE_LOCK" ${ARGN})
  qova_test_area_target(area_target)
  target_sources(${area_target} PRIVATE ${ARG_SOURCES})
  target_link_libraries(${area_target} PRIVATE ${ARG_LIBS})
  target_include_directories(${area_target} PRIVATE ${ARG_INCLUDES})
  list(GET ARG_SOURCES 0 test_source)
  get_filename_component(test_key ${test_source} NAME_WE)
  add_test(NAME ${name} COMMAND ${area_target} ${test_key})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * ${QOVA_TEST_TIMEOUT_SCALE}")
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QOVA_API_BASE_URL=;${ARG_ENV}")
  if(ARG_PROCESSORS)
    set_tests_properties(${name} PROPERTIES PROCESSORS ${ARG_PROCESSORS})
  endif()
  if(ARG_RESOURCE_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
  if(DEFINED QOVA_TEST_COST_${name})
    set_tests_properties(${name} PROPERTIES COST ${QOVA_TEST_COST_${name}})
  endif()
endfunction()

# The executable of the area the calling folder belongs to, made on its first test.
function(qova_test_area_target out)
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" area "${relative}")
  set(target ${area}_tests)
  if(NOT TARGET ${target})
    add_executable(${target})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QOVA_TEST_OUTPUT_DIRECTORY})
    target_link_libraries(${target} PRIVATE qova_test_main qova_test_support Qt5::Test)
    # The area's own fixtures, from its sub-folders too.
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/${area})
    target_compile_definitions(${target} PRIVATE
      QOVA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      QOVA_BINARY_DIR="${CMAKE_BINARY_DIR}")
    qova_use_pch(${target} test)
    # The test classes are in their sources (each includes its .moc), so this file is empty: loading the
    # precompiled header would cost more than it saves.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
      PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
  set(${out} ${target} PARENT_SCOPE)
endfunction()

# Adds a sub-folder only once it holds a CMakeLists.txt, so areas can land one at a time.
function(qova_add_area dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endfunction()
