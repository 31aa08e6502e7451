# Helpers that keep the per-folder CMake files short. Every layer is one static
# library made of the .cpp files in its folder; a folder's tests are one
# GoogleTest executable whose cases ctest discovers when it runs (so discovery
# happens inside the test desktop, where the cases can reach the X server).
#
# Platform code: on Windows a layer also takes the files of its win32/
# folder, and leaves out the Linux files named by LINUX_ONLY (globs relative
# to the layer's folder), whose work the win32/ files do there.

function(quorvane_layer name)
  cmake_parse_arguments(L "" "" "DEPS;EXCLUDE;LINUX_ONLY" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(WIN32)
    file(GLOB win32_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win32/*.cpp)
    list(APPEND srcs ${win32_srcs})
    foreach(pattern IN LISTS L_LINUX_ONLY)
      file(GLOB linux_srcs ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
      if(linux_srcs)
        list(REMOVE_ITEM srcs ${linux_srcs})
      endif()
    endforeach()
  endif()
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
