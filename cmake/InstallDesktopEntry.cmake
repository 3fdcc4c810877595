# Runs at install time (app/qt installs it with install(CODE)): writes the menu entry with Exec
# naming the program where this installation puts it, then installs the entry. Only the install
# step knows that place: `cmake --install --prefix` may name another prefix than the configure
# step, and CPack installs into its own. DESTDIR is a staging folder, so it goes into the path
# the entry is installed to (file(INSTALL) adds it) but never into Exec.
#
# Expects: QERITH_DESKTOP_TEMPLATE (the entry with @QERITH_EXEC@), QERITH_DESKTOP_ENTRY (where
# to write it), QERITH_BINDIR and QERITH_APPLICATIONS_DIR (relative to the prefix, or absolute).

function(qerith_below_prefix dir out)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

# A path as the program of an Exec key. A path with a character that the desktop entry format
# reserves is double-quoted, with `"`, "`", "$" and "\" escaped; then "\" is escaped again for
# the key's string value, and "%" is doubled so that it is no field code. A line break cannot
# be written in an Exec key at all.
function(qerith_exec_program path out)
  if(path MATCHES "[\n\r]")
    message(FATAL_ERROR "The menu entry cannot name a program whose path holds a line break: ${path}")
  endif()
  set(word "${path}")
  if(word MATCHES "[] \t\"'\\\\<>~|&;$*?#`()[]")
    string(REPLACE "\\" "\\\\" word "${word}")
    string(REPLACE "\"" "\\\"" word "${word}")
    string(REPLACE "`" "\\`" word "${word}")
    string(REPLACE "$" "\\$" word "${word}")
    set(word "\"${word}\"")
  endif()
  string(REPLACE "\\" "\\\\" word "${word}")
  string(REPLACE "%" "%%" word "${word}")
  set(${out} "${word}" PARENT_SCOPE)
endfunction()

qerith_below_prefix("${QERITH_BINDIR}" bindir)
qerith_below_prefix("${QERITH_APPLICATIONS_DIR}" applications)
qerith_exec_program("${bindir}/qerith" QERITH_EXEC)
configure_file("${QERITH_DESKTOP_TEMPLATE}" "${QERITH_DESKTOP_ENTRY}" @ONLY)
file(INSTALL DESTINATION "${applications}" TYPE FILE FILES "${QERITH_DESKTOP_ENTRY}")
