# Read by ctest after the discovery of the installer's and the package
# program's run tests: an install waits for a running route planner, found by
# its window, so none runs beside the client's sessions or the launcher's
# tests, which start stand-in planners of their own.
foreach(test IN LISTS brevant_run_tests_TESTS package_run_tests_TESTS)
    set_tests_properties(${test} PROPERTIES RESOURCE_LOCK "brevant_install;quillon_instance;desktop_input")
endforeach()
