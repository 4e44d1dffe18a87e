# Tests of the framework core.
set(_fwt ${CMAKE_CURRENT_LIST_DIR})
tess_test(framework_module_test IN framework_test SOURCES ${_fwt}/test_module.cpp LIBS tess_framework_core)
tess_test(framework_savrcl_test IN framework_test SOURCES ${_fwt}/test_savrcl.cpp LIBS tess_framework_core)
tess_test(framework_rlock_test IN framework_threads_test SOURCES ${_fwt}/test_rlock.cpp LIBS tess_framework_core THREADS)
tess_test(framework_mcat_test IN framework_test SOURCES ${_fwt}/test_mcat.cpp LIBS tess_framework_core)
tess_test(framework_oswrap_test IN framework_threads_test SOURCES ${_fwt}/test_oswrap.cpp LIBS tess_framework_core THREADS)
tess_test(framework_logging_test IN framework_threads_test SOURCES ${_fwt}/test_logging.cpp LIBS tess_framework_core THREADS)
