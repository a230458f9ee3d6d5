# Checks that the translations are up to date with the sources: lupdate run
# over the sources into a copy of each .ts file must leave it as it is, with
# no text unfinished. Run by ctest; `make translations` refreshes the files.
#   cmake -DLUPDATE=... -DSOURCE_DIR=... -DWORK_DIR=... -P translations_complete.cmake
file(GLOB ts_files "${SOURCE_DIR}/translations/*.ts")
if(NOT ts_files)
  message(FATAL_ERROR "no translations in ${SOURCE_DIR}/translations")
endif()
file(MAKE_DIRECTORY "${WORK_DIR}")
set(problems "")
foreach(ts IN LISTS ts_files)
  get_filename_component(name "${ts}" NAME)
  set(copy "${WORK_DIR}/${name}")
  configure_file("${ts}" "${copy}" COPYONLY)
  execute_process(
    COMMAND "${LUPDATE}" -I . -no-obsolete -locations none -silent app ops formats -ts "${copy}"
    WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "lupdate failed on ${name}")
  endif()
  file(READ "${ts}" before)
  file(READ "${copy}" after)
  if(NOT before STREQUAL after)
    string(APPEND problems "${name}: texts of the sources are missing or stale (make translations)\n")
  endif()
  string(REGEX MATCHALL "<source>[^<]*</source>[ \n]*<translation type=\"unfinished\"" open "${after}")
  foreach(entry IN LISTS open)
    string(REGEX REPLACE "<source>([^<]*)</source>.*" "\\1" text "${entry}")
    string(APPEND problems "${name}: not translated: ${text}\n")
  endforeach()
endforeach()
if(problems)
  message(FATAL_ERROR "${problems}")
endif()
