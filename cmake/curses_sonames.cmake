# The curses libraries by the names the loader knows them (their SONAMEs,
# e.g. libncursesw.so.6 and libtinfo.so.6): the door opens the first at run
# time, and the package depends on all of them, which dpkg-shlibdeps cannot
# see in a program that does not link them. A probe linked as a curses
# program would be says which they are for this toolchain and target.
#
#   vexo_curses_sonames(OUT_VARIABLE)   after find_package(Curses)
function(vexo_curses_sonames out)
  set(probe ${CMAKE_BINARY_DIR}/curses-probe)
  file(WRITE ${probe}/probe.cpp
       "#include <curses.h>\n#include <term.h>\n"
       "int main() { return newterm(nullptr, nullptr, nullptr) != nullptr && setupterm(nullptr, 1, nullptr) == 0; }\n")
  try_compile(linked ${probe}/build SOURCES ${probe}/probe.cpp
              CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${CURSES_INCLUDE_DIRS}"
              LINK_LIBRARIES ${CURSES_LIBRARIES}
              COPY_FILE ${probe}/probe OUTPUT_VARIABLE log)
  if(NOT linked)
    message(FATAL_ERROR "a program linked with ${CURSES_LIBRARIES} could not be built:\n${log}")
  endif()
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${probe}/probe OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  string(REGEX MATCHALL "NEEDED +[^\n]*(curses|tinfo)[^\n]*" needed "${dump}")
  list(TRANSFORM needed REPLACE "NEEDED +" "")
  list(TRANSFORM needed STRIP)
  if(failed OR NOT needed)
    message(FATAL_ERROR "${CMAKE_OBJDUMP} found no curses library in the probe")
  endif()
  set(${out} ${needed} PARENT_SCOPE)
endfunction()
