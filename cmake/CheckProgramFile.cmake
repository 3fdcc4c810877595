cmake_minimum_required(VERSION 3.25)
# Checks a built Windows executable or DLL as a file, without running it: its format (PE32 for
# 32-bit Windows, PE32+ for 64-bit), its subsystem, that it imports from exactly the system
# libraries named (so nothing has to lie beside it) and, for a DLL, the names it exports.
#   cmake -DOBJDUMP=<objdump> -DFILE=<file> -DFORMAT=<pei-i386|pei-x86-64> -DSUBSYSTEM=<2|3>
#         -DIMPORTS=<A.dll;B.dll> [-DEXPORTS=<a;b>] -P CheckProgramFile.cmake
execute_process(COMMAND ${OBJDUMP} -p ${FILE} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} could not read ${FILE}")
endif()
get_filename_component(name ${FILE} NAME)
set(problems "")

if(FORMAT STREQUAL "pei-i386")
  set(magic "010b")  # PE32
elseif(FORMAT STREQUAL "pei-x86-64")
  set(magic "020b")  # PE32+
else()
  message(FATAL_ERROR "unknown FORMAT ${FORMAT}")
endif()
if(NOT headers MATCHES "file format ${FORMAT}\n")
  list(APPEND problems "is not of the format ${FORMAT}")
endif()
if(NOT headers MATCHES "\nMagic\t+${magic}\t")
  list(APPEND problems "lacks the optional header's magic ${magic}")
endif()
if(NOT headers MATCHES "\nSubsystem\t+0000000${SUBSYSTEM}\t")
  list(APPEND problems "is not of the subsystem ${SUBSYSTEM}")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${headers}")
set(imported "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
  string(TOUPPER "${dll}" dll)
  list(APPEND imported "${dll}")
endforeach()
list(SORT imported)
set(wanted "")
foreach(dll IN LISTS IMPORTS)
  string(TOUPPER "${dll}" dll)
  list(APPEND wanted "${dll}")
endforeach()
list(SORT wanted)
if(NOT imported STREQUAL wanted)
  list(APPEND problems "imports from ${imported}, not from ${wanted}")
endif()

if(DEFINED EXPORTS)
  # The export names follow "[Ordinal/Name Pointer] Table", one a line as "[   0] name"; the
  # brackets go first, since CMake's lists give them a meaning of their own.
  string(REPLACE "[" "<" table "${headers}")
  string(REPLACE "]" ">" table "${table}")
  string(REGEX MATCH "<Ordinal/Name Pointer> Table\n(\t< *[0-9]+> [^\n]+\n)*" table "${table}")
  string(REGEX MATCHALL "> [^\n]+" entries "${table}")
  list(REMOVE_AT entries 0)  # the heading's own
  list(TRANSFORM entries REPLACE "^> " "")
  list(SORT entries)
  set(wantedExports ${EXPORTS})
  list(SORT wantedExports)
  if(NOT entries STREQUAL wantedExports)
    list(APPEND problems "exports ${entries}, not ${wantedExports}")
  endif()
endif()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${name}:\n  ${text}")
endif()
message(STATUS "${name}: ${FORMAT}, subsystem ${SUBSYSTEM}, imports ${imported}")
