# Read by ctest after the discovery of quillon_process_tests and
# quillon_dialog_tests: the sessions run in a virtual desktop, and the settings
# dialog's focus and keyboard tests, take the display's input lock as well;
# the elevated copies take the installation record's lock.
foreach(test IN LISTS quillon_process_tests_TESTS)
    if(test MATCHES "^CancelSession\\.")
        set_tests_properties(${test} PROPERTIES RESOURCE_LOCK "quillon_instance;desktop_input")
    endif()
    # The elevated copies read the installation's record, which the installer's tests write.
    if(test MATCHES "^ElevatedClient\\.")
        set_tests_properties(${test} PROPERTIES RESOURCE_LOCK "quillon_instance;brevant_install")
    endif()
endforeach()
foreach(test IN LISTS quillon_dialog_tests_TESTS)
    if(test MATCHES "^Dialogs\\.Settings")
        set_tests_properties(${test} PROPERTIES RESOURCE_LOCK desktop_input)
    endif()
endforeach()
