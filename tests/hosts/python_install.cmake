# Installs the Python package as the README says (a new virtual environment
# that sees Debian's setuptools and wheel, pip with --no-build-isolation
# --no-index: no network, no other wheels), then checks that the
# installed copy finds the library recorded at install time with no
# MVTBOX_LIBRARY set, and runs the package's tests on it.
#   -DPYTHON -DSOURCE (python/) -DWORK (scratch folder) -DLIBRARY
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
    WORKING_DIRECTORY ${WORK})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
# pip builds in the folder it is given: build a copy, not the source tree.
file(COPY ${SOURCE}/ DESTINATION ${WORK}/package)
unset(ENV{PYTHONPATH})
set(ENV{PYTHONDONTWRITEBYTECODE} 1)
set(ENV{PIP_DISABLE_PIP_VERSION_CHECK} 1)
unset(ENV{PIP_FIND_LINKS})
unset(ENV{PIP_INDEX_URL})
run(${PYTHON} -m venv --system-site-packages ${WORK}/venv)
set(ENV{MVTBOX_LIBRARY} ${LIBRARY})
run(${WORK}/venv/bin/python -m pip install --no-build-isolation --no-index --no-cache-dir
    ${WORK}/package)
unset(ENV{MVTBOX_LIBRARY})

get_filename_component(expected ${LIBRARY} ABSOLUTE)
# (No semicolons in the code: CMake would split the argument there.)
run(${WORK}/venv/bin/python -c
    "import mvtbox\nprint(mvtbox.library_path())\nprint(mvtbox.critical_value(0.95, n=1, nu=10).c)")
string(REPLACE "\n" ";" lines "${last_output}")
list(GET lines 0 found)
list(GET lines 1 c)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "the installed package loads ${found}, not the library it was installed with (${expected})")
endif()
if(NOT c MATCHES "^2\\.22813")
  message(FATAL_ERROR "critical value ${c}, expected t(0.975; 10) = 2.2281389")
endif()

# The suite on the installed copy (pytest comes from the system's packages).
execute_process(COMMAND ${WORK}/venv/bin/python -m pytest -q -p no:cacheprovider
    ${WORK}/package/tests
  RESULT_VARIABLE rc WORKING_DIRECTORY ${WORK})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the package's tests failed on the installed copy")
endif()
message(STATUS "installed into ${WORK}/venv; loads ${found}")
