# Helpers that keep the per-folder CMake files short. Every layer is one static
# library made of the .cpp files in its folder; a folder's tests are one
# GoogleTest executable whose cases ctest discovers when it runs (so discovery
# happens inside the test desktop, where the cases can reach the X server).
#
# System code: a layer's top-level files are the same on every system; the
# code of one system lives in a folder of its own and is taken whole. On
# Windows that is win32/; on Linux the folders named by LINUX_DIRS (x11,
# pulse, wayland, v4l2, linux: whichever the layer has).

function(quorvane_layer name)
  cmake_parse_arguments(L "" "" "DEPS;EXCLUDE;LINUX_DIRS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(WIN32)
    set(system_dirs win32)
  else()
    set(system_dirs ${L_LINUX_DIRS})
  endif()
  foreach(dir IN LISTS system_dirs)
    file(GLOB dir_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND srcs ${dir_srcs})
  endforeach()
  foreach(ex IN LISTS L_EXCLUDE)
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${L_DEPS} PRIVATE quorvane_warnings)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${L_DEPS})
  endif()
endfunction()

include(GoogleTest)

# quorvane_test_suite(NAME DEPS lib... [TIMEOUT seconds] [SERIAL] [ENVIRONMENT VAR=VALUE...])
function(quorvane_test_suite name)
  cmake_parse_arguments(T "SERIAL" "TIMEOUT" "DEPS;SOURCES;ENVIRONMENT" ${ARGN})
  if(NOT T_SOURCES)
    file(GLOB T_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main GTest::gmock quorvane_warnings)
  target_compile_definitions(${name} PRIVATE
    QUORVANE_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    QUORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if(T_ENVIRONMENT)
    list(APPEND props ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()
