# ctest: the page embedding step rewrites its output only when the pages'
# contents change, not when a rebuild of the pages gives the same files anew.
#   -DEMBED=platform/linux/embed_ui.cmake -DCOMPILER=glib-compile-resources -DWORK=<empty folder>
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/dist/assets" "${WORK}/icons")
file(WRITE "${WORK}/dist/index.html" "<!doctype html><title>a</title>")
file(WRITE "${WORK}/dist/assets/app.js" "console.log(1)")
set(out "${WORK}/ui.c")
function(embed)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DUI_DIR=${WORK}/dist -DPLACEHOLDER_DIR=${WORK}/none
                          -DICON_DIR=${WORK}/icons -DOUT=${out} -DCOMPILER=${COMPILER} -P ${EMBED}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "embedding failed")
  endif()
endfunction()

embed()
# Mark the output as old, then rebuild the pages with the same contents and newer times.
execute_process(COMMAND touch -d "2001-01-01 00:00:00" "${out}")
file(TIMESTAMP "${out}" before "%s" UTC)
execute_process(COMMAND sleep 1.1)
file(WRITE "${WORK}/dist/index.html" "<!doctype html><title>a</title>")
file(WRITE "${WORK}/dist/assets/app.js" "console.log(1)")
embed()
file(TIMESTAMP "${out}" after "%s" UTC)
if(NOT before STREQUAL after)
  message(FATAL_ERROR "the same pages were embedded again")
endif()

# A changed page is embedded.
file(WRITE "${WORK}/dist/assets/app.js" "console.log(2)")
embed()
file(TIMESTAMP "${out}" after "%s" UTC)
if(before STREQUAL after)
  message(FATAL_ERROR "a changed page was not embedded")
endif()
file(REMOVE_RECURSE "${WORK}")
