# The .cpp files below the current folder, less the excluded ones: relative names of files, or
# of sub-folders whose every unit is left out.
function(ovra_folder_sources out excluded)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(name IN LISTS excluded)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${name})
      file(GLOB_RECURSE folderSources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
    else()
      set(folderSources ${CMAKE_CURRENT_SOURCE_DIR}/${name})
    endif()
    if(folderSources)
      list(REMOVE_ITEM sources ${folderSources})
    endif()
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# One static library per top folder: every .cpp below the folder belongs to it, so a new
# unit is picked up without editing the build. Headers are included from the repository
# root ("field/comm/ModbusClient.h").
# EXCLUDE names files or sub-folders (relative to the folder) that belong to another library.
function(ovra_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  ovra_folder_sources(sources "${ARG_EXCLUDE}")
  if(NOT sources)
    # A folder that has no units yet still gives its name to the libraries that use it.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# Precompiled headers: the heavy library headers that most units of a target include, parsed
# once per target instead of once per unit. They are on by default only without a compiler
# cache: a precompiled header is a file of about 130 MB that every unit using it hashes into
# its cache key and that differs from one build folder to the next, so with it no unit of a Qt
# or test target would hit the cache from a clone in another folder. (OVRA_PCH=OFF also shows
# a unit that does not include what it uses.)
if(OVRA_CCACHE)
  set(pchDefault OFF)
else()
  set(pchDefault ON)
endif()
option(OVRA_PCH "Precompile the heavy library headers of the Qt and test targets" ${pchDefault})
set(OVRA_PCH_STD <string> <vector> <map> <memory> <functional> <algorithm>)
set(OVRA_PCH_QT <QApplication> <QWidget> <QLabel> <QPushButton> <QFrame> <QLineEdit> <QTimer>
  <QString> <QPainter> <QVBoxLayout> <QHBoxLayout> <QSpinBox> <QDoubleSpinBox> <QListWidget>
  <QRadioButton>)
set(OVRA_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)
function(ovra_precompile target)
  if(OVRA_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

if(OVRA_SANITIZE STREQUAL "address")
  set(defaultShards 6)
else()
  set(defaultShards 0)
endif()
set(OVRA_TEST_SHARDS ${defaultShards} CACHE STRING "Processes each test program runs in (0: one process per test)")

# One test program per folder of tests/: every .cpp in it, GoogleTest/GoogleMock main. QT
# marks a program of Qt forms, which also gets Qt's headers precompiled. THREADS marks a
# program whose code under test starts threads: only those are built and run under
# ThreadSanitizer, where the others would find nothing at a high cost (they still are under
# AddressSanitizer); a program without it is left out of that build's default target and of
# its tests.
function(ovra_add_test_suite name)
  cmake_parse_arguments(ARG "QT;THREADS" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(runTests ON)
  if(OVRA_SANITIZE STREQUAL "thread" AND NOT ARG_THREADS)
    set(runTests OFF)
  endif()
  if(runTests)
    add_executable(test_${name} ${sources})
  else()
    add_executable(test_${name} EXCLUDE_FROM_ALL ${sources})
  endif()
  target_link_libraries(test_${name} PRIVATE ovra_test_support GTest::gmock_main ${ARG_DEPS})
  if(ARG_QT)
    ovra_precompile(test_${name} ${OVRA_PCH_STD} ${OVRA_PCH_TEST} ${OVRA_PCH_QT} <QTest>)
  else()
    ovra_precompile(test_${name} ${OVRA_PCH_STD} ${OVRA_PCH_TEST})
  endif()
  if(NOT runTests)
    return()
  endif()
  if(OVRA_TEST_SHARDS GREATER 0)
    # A process under AddressSanitizer costs most of a second to start and check for leaks,
    # more than most tests: that build runs each program in OVRA_TEST_SHARDS processes, each
    # taking its share of the tests (GoogleTest's sharding), instead of one process per test.
    math(EXPR lastShard "${OVRA_TEST_SHARDS} - 1")
    foreach(shard RANGE ${lastShard})
      add_test(NAME test_${name}/shard-${shard} COMMAND test_${name})
      # The programs of forms run longest: started first, they do not end the run alone.
      set_tests_properties(test_${name}/shard-${shard} PROPERTIES COST $<IF:$<BOOL:${ARG_QT}>,100,1>
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${OVRA_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endforeach()
  else()
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()

# A resource-only Windows library (PE32), built from an .rc file with the mingw binutils so
# that the program reads the same format as the real resource library. windres runs without
# a preprocessor and then finds the files an .rc names only in its working folder, so the
# .rc and its data files (FILES, by path; their names must differ) are copied into a folder
# of their own first.
find_program(OVRA_WINDRES i686-w64-mingw32-windres REQUIRED)
find_program(OVRA_MINGW_LD i686-w64-mingw32-ld REQUIRED)

function(ovra_add_resource_dll target)
  cmake_parse_arguments(ARG "" "RC;OUTPUT" "FILES" ${ARGN})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${target}.d)
  file(MAKE_DIRECTORY ${work})
  get_filename_component(rc ${ARG_RC} ABSOLUTE)
  get_filename_component(rcName ${rc} NAME)
  set(inputs ${rc})
  foreach(f IN LISTS ARG_FILES)
    get_filename_component(f ${f} ABSOLUTE)
    list(APPEND inputs ${f})
  endforeach()
  add_custom_command(OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${inputs} ${work}
    COMMAND ${OVRA_WINDRES} --preprocessor=cat -O coff -i ${rcName} -o ${target}.res.o
    COMMAND ${OVRA_MINGW_LD} --dll -e 0 -o ${ARG_OUTPUT} ${target}.res.o
    WORKING_DIRECTORY ${work}
    DEPENDS ${inputs}
    COMMENT "Building resource library ${ARG_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${ARG_OUTPUT})
endfunction()

# A Qt library of forms with moc and uic run on its units: the given UNITS (file names
# relative to the folder), or every .cpp below the folder less EXCLUDE. The form libraries
# link one way: the pages link the shell's base, and the shell's top links the pages; pages
# reach each other and the main window through the navigator (shell/Navigator.h).
function(ovra_add_form_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE;UNITS" ${ARGN})
  if(ARG_UNITS)
    list(TRANSFORM ARG_UNITS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
  else()
    ovra_folder_sources(sources "${ARG_EXCLUDE}")
  endif()
  add_library(${name} STATIC ${sources})
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC Qt6::Widgets ${ARG_DEPS})
  ovra_precompile(${name} ${OVRA_PCH_STD} ${OVRA_PCH_QT})
endfunction()
