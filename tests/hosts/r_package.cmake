# Installs the R package with R CMD INSTALL into a scratch library (from a
# copy: configure writes src/Makevars and the build leaves objects), pointing
# configure at the library just built, then runs the package's tests.
#   -DR -DRSCRIPT -DSOURCE (r/) -DWORK (scratch folder) -DLIBRARY -DINCLUDE
#   -DCOMMAND (the mvtbox command, or empty: the tests that compare with it
#   are left out), -DREFUSALS (the refusal table every host's tests read),
#   -DONE_FACTOR (the one-factor reference probabilities)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/library)
file(COPY ${SOURCE}/ DESTINATION ${WORK}/package)
set(ENV{MVTBOX_LIBRARY} ${LIBRARY})
set(ENV{MVTBOX_INCLUDE} ${INCLUDE})
execute_process(COMMAND ${R} CMD INSTALL --no-multiarch --library=${WORK}/library ${WORK}/package
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "R CMD INSTALL failed (${rc}):\n${out}\n${err}")
endif()
unset(ENV{MVTBOX_LIBRARY})
unset(ENV{MVTBOX_INCLUDE})
set(ENV{R_LIBS} ${WORK}/library)
set(ENV{MVTBOX_COMMAND} "${COMMAND}")
set(ENV{MVTBOX_REFUSALS} "${REFUSALS}")
set(ENV{MVTBOX_ONE_FACTOR} "${ONE_FACTOR}")
execute_process(COMMAND ${RSCRIPT} ${SOURCE}/tests/test-mvtbox.R RESULT_VARIABLE rc
  WORKING_DIRECTORY ${WORK})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the R package's tests failed")
endif()
