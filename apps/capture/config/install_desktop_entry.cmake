# Writes the desktop entry at install time with the installed program's full path in Exec and
# TryExec: launchers refuse an entry whose program is not found, and a relative Exec is only found
# when bin/ is on the login PATH, which ~/.local/bin or any other prefix often is not.
# Set before this runs: ZONTE_DESKTOP_TEMPLATE, ZONTE_DESKTOP_NAME, ZONTE_DESKTOP_BINDIR and
# ZONTE_DESKTOP_DATADIR (GNUInstallDirs' relative or absolute folders).

function(zonte_install_dir out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

# A string value of a desktop entry: backslash and control characters are escaped.
function(zonte_entry_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  string(REPLACE "\r" "\\r" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

zonte_install_dir(program_dir "${ZONTE_DESKTOP_BINDIR}")
zonte_install_dir(entry_dir "${ZONTE_DESKTOP_DATADIR}/applications")
set(program "${program_dir}/zonte_capture")

# Exec: one argument in double quotes, inside which ", `, $ and \ take a backslash; % is a field
# code unless doubled. Then the value's own string escapes apply on top (a backslash twice more).
set(quoted "${program}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "`" "\\`" quoted "${quoted}")
string(REPLACE "$" "\\$" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
zonte_entry_string(ZONTE_DESKTOP_EXEC "\"${quoted}\"")
zonte_entry_string(ZONTE_DESKTOP_TRY_EXEC "${program}")

set(staged "$ENV{DESTDIR}${entry_dir}/${ZONTE_DESKTOP_NAME}")
message(STATUS "Installing: ${staged}")
configure_file("${ZONTE_DESKTOP_TEMPLATE}" "${staged}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${staged}")
