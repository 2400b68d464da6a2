# Read by ctest after the discovery of quillon_process_tests: the sessions run
# in a virtual desktop take the display's mouse lock as well.
foreach(test IN LISTS quillon_process_tests_TESTS)
    if(test MATCHES "^CancelSession\\.")
        set_tests_properties(${test} PROPERTIES RESOURCE_LOCK "quillon_instance;desktop_input")
    endif()
endforeach()
