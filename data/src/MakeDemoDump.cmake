# Writes the shipped backup.sql of the demonstration database: the installation scripts of sql/ with
# the upgrade calls, in start-up order, then the data of data/src/backup.sql. Start-up offers the
# demonstration database on an empty database before it runs the scripts, so the dump must bring
# the schema itself; on an installed database the upgrade part changes nothing.
# Arguments: SQLDIR, DATA (the data part), OUT.
set(_text "--\n-- Tarsel demonstration database (plain SQL dump).\n-- Part 1: the schema, as the installation scripts create it.\n--\n\n")
foreach(_step IN ITEMS
    "brellCommonFunctions.sql" "sql-functions.sql" "upgradedb-tarsel.sql" "SELECT upgradedb();"
    "upgradedb-annuaire.sql" "SELECT upgradedb_annuaire();" "sql-functions2.sql" "brellaudittrail.sql"
    "SELECT addaudittrailsupport();")
  if(_step MATCHES "^SELECT ")
    string(APPEND _text "${_step}\n\n")
  else()
    file(READ "${SQLDIR}/${_step}" _part)
    string(APPEND _text "--\n-- ${_step}\n--\n\n${_part}\n")
  endif()
endforeach()
file(READ "${DATA}" _data)
string(APPEND _text "--\n-- Part 2: the data.\n--\n\n${_data}")
file(WRITE "${OUT}" "${_text}")
