# Tests of the framework core.
set(_fwt ${CMAKE_CURRENT_LIST_DIR})
tess_test(framework_module_test SOURCES ${_fwt}/test_module.cpp LIBS tess_framework_core)
tess_test(framework_savrcl_test SOURCES ${_fwt}/test_savrcl.cpp LIBS tess_framework_core)
