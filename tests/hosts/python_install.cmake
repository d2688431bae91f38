# Installs the Python package as the README says, offline: a wheel built
# from the checkout (setup.py compiles libmvtbox with the project's CMake and
# puts it inside the package), installed with --no-index into a new virtual
# environment; then the installed copy must load the library inside it with
# no MVTBOX_LIBRARY set, compute, and pass the package's tests. When another
# python3 is given (OTHER_PYTHON, e.g. a pyenv one without Debian's
# packages), the same wheel goes into an environment of that interpreter
# too: it is a platform wheel for any Python 3, not one interpreter's.
#   -DPYTHON -DSOURCE (python/) -DROOT (the repository) -DWORK (scratch folder)
#   [-DOTHER_PYTHON]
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
# pip builds in the folder it is given: build a copy, not the source tree,
# with the library's sources named by MVTBOX_SOURCE.
file(COPY ${SOURCE}/ DESTINATION ${WORK}/package PATTERN build EXCLUDE PATTERN "*.egg-info" EXCLUDE)
unset(ENV{PYTHONPATH})
unset(ENV{MVTBOX_LIBRARY})
set(ENV{MVTBOX_SOURCE} ${ROOT})
set(ENV{MVTBOX_BUILD_JOBS} 4)
set(ENV{PYTHONDONTWRITEBYTECODE} 1)
set(ENV{PIP_DISABLE_PIP_VERSION_CHECK} 1)
unset(ENV{PIP_FIND_LINKS})
unset(ENV{PIP_INDEX_URL})
run(${PYTHON} -m venv --system-site-packages ${WORK}/build-venv)
run(${WORK}/build-venv/bin/python -m pip wheel --no-build-isolation --no-index --no-deps
    --no-cache-dir -w ${WORK}/dist ${WORK}/package)
file(GLOB wheels ${WORK}/dist/mvtbox-*.whl)
list(LENGTH wheels count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one wheel in ${WORK}/dist, found: ${wheels}")
endif()
get_filename_component(wheel_name ${wheels} NAME)
if(NOT wheel_name MATCHES "-py3-none-linux_[a-z0-9_]+\\.whl$")
  message(FATAL_ERROR "${wheel_name} is not a platform wheel for any Python 3")
endif()

# A fresh environment: the wheel alone, offline.
run(${PYTHON} -m venv --system-site-packages ${WORK}/venv)
run(${WORK}/venv/bin/python -m pip install --no-index --no-cache-dir ${wheels})
set(check "import mvtbox, os\nprint(os.path.dirname(mvtbox.library_path()) == os.path.dirname(mvtbox.__file__))\nprint(mvtbox.critical_value(0.95, n=1, nu=10).c)")
run(${WORK}/venv/bin/python -c "${check}")
string(REPLACE "\n" ";" lines "${last_output}")
list(GET lines 0 inside)
list(GET lines 1 c)
if(NOT inside STREQUAL "True")
  message(FATAL_ERROR "the installed package does not load the library inside it")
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

if(OTHER_PYTHON)
  # NumPy for that interpreter from Debian's python3-numpy (same minor
  # version), as python/README.md describes for an offline machine.
  run(${OTHER_PYTHON} -c "import sys\nprint('%d.%d' % sys.version_info[:2])")
  string(STRIP "${last_output}" other_version)
  run(${PYTHON} -c "import sys\nprint('%d.%d' % sys.version_info[:2])")
  string(STRIP "${last_output}" debian_version)
  if(other_version STREQUAL debian_version)
    run(${OTHER_PYTHON} -m venv ${WORK}/other-venv)
    file(GLOB site ${WORK}/other-venv/lib/python*/site-packages)
    file(WRITE ${site}/debian-numpy.pth "/usr/lib/python3/dist-packages\n")
    run(${WORK}/other-venv/bin/python -m pip install --no-index --no-cache-dir ${wheels})
    run(${WORK}/other-venv/bin/python -c "${check}")
    if(NOT last_output MATCHES "^True\n2\\.22813")
      message(FATAL_ERROR "the wheel in ${OTHER_PYTHON}'s environment gave: ${last_output}")
    endif()
    message(STATUS "the wheel also installs and computes under ${OTHER_PYTHON}")
  else()
    message(STATUS "${OTHER_PYTHON} is Python ${other_version}, Debian's NumPy is for ${debian_version}: not tried")
  endif()
endif()
message(STATUS "built ${wheel_name}; installed into ${WORK}/venv")
