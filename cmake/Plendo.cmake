# Helpers shared by every folder's CMakeLists.txt.

# Warnings for our own targets only (third-party headers come in as system includes).
# In a unity build every source is an included file, for which GCC flags a class that holds a
# type of its own file's anonymous namespace (-Wsubobject-linkage): by construction, not a fault.
function(plendo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra
    $<$<BOOL:$<TARGET_PROPERTY:UNITY_BUILD>>:-Wno-subobject-linkage>)
endfunction()

# One library per folder: every .cpp and .h directly in the folder. New units need no CMake edit.
# plendo_library(NAME plendo_x DIR folder [MORE folders...] [DEPS targets...])
# MORE: subfolders of the same library (one subsystem each), on its include path too.
function(plendo_library)
  cmake_parse_arguments(L "" "NAME;DIR" "DEPS;MORE" ${ARGN})
  set(_dirs ${L_DIR} ${L_MORE})
  set(_src)
  foreach(_d ${_dirs})
    file(GLOB _s CONFIGURE_DEPENDS ${_d}/*.cpp ${_d}/*.h ${_d}/*.qrc)
    list(APPEND _src ${_s})
  endforeach()
  add_library(${L_NAME} STATIC ${_src} ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  target_include_directories(${L_NAME} PUBLIC ${PROJECT_SOURCE_DIR} ${_dirs} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${L_NAME} PUBLIC ${L_DEPS})
  plendo_warnings(${L_NAME})
endfunction()

# add_subdirectory for every subfolder of DIR that has a CMakeLists.txt.
function(plendo_add_subfolders dir)
  file(GLOB _subs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  foreach(_s ${_subs})
    if(IS_DIRECTORY ${_s} AND EXISTS ${_s}/CMakeLists.txt)
      add_subdirectory(${_s})
    endif()
  endforeach()
endfunction()

# Runs a test command on an X server of its own (tests/support/own-display.sh).
set(PLENDO_OWN_DISPLAY ${PROJECT_SOURCE_DIR}/tests/support/own-display.sh)
# Runs a test once more when the leak checker's tracer crashed at its exit (tests/support/lsan-retry.sh).
set(PLENDO_LSAN_RETRY ${PROJECT_SOURCE_DIR}/tests/support/lsan-retry.sh)

# A GoogleTest executable registered with CTest.
# plendo_test(NAME test_x SOURCES a.cpp b.cpp LIBS plendo_foundation [OWN_DISPLAY] [RUNS_PROGRAM] [ALONE])
# Each suite of the program runs in one process (plendo_test_suites).
# OWN_DISPLAY: each suite gets an X server of its own, for tests that click, type, move the focus,
# take screenshots or answer the program's boxes; they then run beside the others.
# RUNS_PROGRAM: the tests start the program itself, one at a time: a plain start ends any other
# instance of the same program file that the user runs, so two such tests would end each other's.
# ALONE: the tests run with nothing beside them (the player's, which follow its clocks and sound
# while it decodes and draws: under a full machine they starve).
function(plendo_test)
  cmake_parse_arguments(T "OWN_DISPLAY;RUNS_PROGRAM;ALONE" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} plendo_test_main)
  target_compile_definitions(${T_NAME} PRIVATE
    PLENDO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" PLENDO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  plendo_warnings(${T_NAME})
  # The listing of the tests and every suite run through the target's emulator (a list).
  set(_runner "")
  if(T_OWN_DISPLAY)
    list(APPEND _runner ${PLENDO_OWN_DISPLAY})
  endif()
  if(PLENDO_SANITIZE)
    list(APPEND _runner ${PLENDO_LSAN_RETRY})
  endif()
  if(_runner)
    set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR "${_runner}")
  endif()
  set(_props "")
  if(T_RUNS_PROGRAM)
    # Started first, so that their turns pass while the other tests run beside them.
    list(APPEND _props RESOURCE_LOCK plendo_program COST 1000)
  endif()
  if(T_ALONE)
    list(APPEND _props RUN_SERIAL TRUE)
  endif()
  plendo_test_suites(${T_NAME} ${_props})
endfunction()

# Registers each GoogleTest suite of a test program with CTest, to run in one process of its own
# (cmake/GTestSuites.cmake lists them once the program is linked). Further arguments: test
# properties. Every suite gets PLENDO_TEST_BUILD_DIR and a time-out by its number of tests.
# One test: <program> --gtest_filter=Suite.Test.
function(plendo_test_suites target)
  get_target_property(_runner ${target} CROSSCOMPILING_EMULATOR)
  if(NOT _runner)
    set(_runner "")
  endif()
  set(_out "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(_props ENVIRONMENT "PLENDO_TEST_BUILD_DIR=${PROJECT_BINARY_DIR}" ${ARGN})
  string(REPLACE ";" "|" _runner_arg "${_runner}")
  string(REPLACE ";" "|" _props_arg "${_props}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D "EXE=$<TARGET_FILE:${target}>" -D "RUNNER=${_runner_arg}"
      -D "OUT=${_out}" -D "PROPS=${_props_arg}" -P ${PROJECT_SOURCE_DIR}/cmake/GTestSuites.cmake
    BYPRODUCTS ${_out}
    VERBATIM)
  set(_include "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  file(WRITE ${_include} "if(EXISTS [==[${_out}]==])\n  include([==[${_out}]==])\nelse()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_include})
endfunction()
