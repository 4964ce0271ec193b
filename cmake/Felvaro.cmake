# Helpers shared by every folder: one static library per folder, tests through CTest.

# One precompiled header for all targets keeps 2-core builds fast.
# Every target links the same Qt set so that the compile definitions match the
# precompiled header's.
add_library(fv_qt INTERFACE)
target_link_libraries(fv_qt INTERFACE Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Sql Qt6::Network Qt6::PrintSupport)
add_library(fv_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
target_link_libraries(fv_pch PUBLIC fv_qt)
target_precompile_headers(fv_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch.h)

# fv_library(<target> SOURCES ... [DEPS ...])
# Include paths start at the repository root: #include "core/LogFile.h".
function(fv_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC fv_qt ${A_DEPS})
  target_precompile_headers(${name} REUSE_FROM fv_pch)
endfunction()

# fv_executable(<target> SOURCES ... [DEPS ...])
function(fv_executable name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE fv_qt ${A_DEPS})
  target_precompile_headers(${name} REUSE_FROM fv_pch)
endfunction()

# fv_test(<name> SOURCES ... [DEPS ...] [LABELS ...] [POSTGRES] [SMTP] [TIMEOUT s])
# Every test runs offscreen. POSTGRES tests share the throwaway cluster that the
# pg fixture starts once per ctest run.
function(fv_test name)
  cmake_parse_arguments(A "POSTGRES;SMTP" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE fv_qt fv_testsupport Qt6::Test ${A_DEPS})
  target_precompile_headers(${name} REUSE_FROM fv_pch)
  add_test(NAME ${name} COMMAND ${name})
  set(labels ${A_LABELS})
  # A data folder of the user's own (no system settings) stays below the build tree.
  set(env "QT_QPA_PLATFORM=offscreen" "FELVARO_TEST_TMP=${PROJECT_BINARY_DIR}/testtmp"
          "XDG_DATA_HOME=${PROJECT_BINARY_DIR}/testtmp/xdg-data")
  if(A_POSTGRES)
    list(APPEND labels postgres)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED pg)
  endif()
  # SMTP tests share the sink that the smtp fixture starts once per ctest run.
  if(A_SMTP)
    list(APPEND labels smtp)
    set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED smtp)
  endif()
  list(APPEND env "FELVARO_SMTP_INFO=${PROJECT_BINARY_DIR}/smtpfixture/info.ini")
  list(APPEND env "FELVARO_PG_INFO=${PROJECT_BINARY_DIR}/pgfixture/info.ini")
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" ENVIRONMENT "${env}" TIMEOUT ${A_TIMEOUT})
endfunction()

# fv_symbol_map(<target>): writes <program>.map beside the program after every
# link, from its own symbol table and line information, and turns it into the
# symbol files <program>.exm and .exl that the exception reporter reads, so
# that crash reports name function and line also where the program folder
# cannot be written. fv_install_program installs the three with the program.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
function(fv_symbol_map target)
  set(stem $<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>)
  add_dependencies(${target} fv_mksymbols)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/mkmap.py $<TARGET_FILE:${target}> ${stem}.map
    COMMAND $<TARGET_FILE:fv_mksymbols> ${stem}.map ${stem}.exm ${stem}.exl
    VERBATIM)
  set_property(TARGET ${target} PROPERTY FV_SYMBOL_FILES ${stem}.map ${stem}.exm ${stem}.exl)
endfunction()

# The installed program folder: the programs with their module file, symbol
# files and shipped data (Init, Html, Language). bin/ holds links to them, so
# that each program still finds its folder through its own path.
set(FELVARO_PROGRAM_DIR lib/felvaro CACHE STRING "Program folder below the installation prefix")

# fv_install_program(<target>): the program into the program folder, a link in bin/.
function(fv_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${FELVARO_PROGRAM_DIR})
  get_property(symbols TARGET ${target} PROPERTY FV_SYMBOL_FILES)
  if(symbols)
    install(FILES ${symbols} DESTINATION ${FELVARO_PROGRAM_DIR})
  endif()
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${target}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(REMOVE \"\${link}\")
    file(CREATE_LINK ../${FELVARO_PROGRAM_DIR}/${target} \"\${link}\" SYMBOLIC)
    message(STATUS \"Link: \${link}\")")
endfunction()
