# A DLL deliverable as the product folder holds it: NAME.dll, its import
# library NAME.lib and its public header, installed into the product folder.
function(linora_dll target header)
    set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "" IMPORT_SUFFIX ".lib"
                          PUBLIC_HEADER ${header})
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    install(TARGETS ${target} RUNTIME DESTINATION . ARCHIVE DESTINATION lib PUBLIC_HEADER DESTINATION include)
endfunction()

# A version resource for a program or DLL whose own resources have none.
function(linora_version_resource target original_name internal_name description version)
    string(REPLACE "." "," VERSION_COMMAS ${version})
    set(VERSION ${version})
    set(ORIGINAL_NAME ${original_name})
    set(INTERNAL_NAME ${internal_name})
    set(DESCRIPTION ${description})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
        set(FILE_TYPE VFT_DLL)
    else()
        set(FILE_TYPE VFT_APP)
    endif()
    set(rc ${CMAKE_BINARY_DIR}/version/${target}.rc)
    configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
endfunction()

# What users receive. For each deliverable (target, file name, folder in the
# product, "-" for none):
# build/symbols/NAME.debug keeps its symbols for crash analysis,
# build/release/NAME is the stripped file that points at them
# (.gnu_debuglink), and `cmake --install` puts the stripped file in place of
# the one install(TARGETS) copied. A target not (yet) defined is skipped, so
# a deliverable joins by being listed here and existing.
function(linora_release)
    set(outputs)
    set(names)
    set(pairs ${ARGN})
    while(pairs)
        list(POP_FRONT pairs target name folder)
        if(NOT TARGET ${target})
            continue()
        endif()
        set(release ${CMAKE_BINARY_DIR}/release/${name})
        set(symbols ${CMAKE_BINARY_DIR}/symbols/${name}.debug)
        add_custom_command(
            OUTPUT ${release} ${symbols}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/release ${CMAKE_BINARY_DIR}/symbols
            COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${symbols}
            COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${symbols} $<TARGET_FILE:${target}> ${release}
            DEPENDS ${target}
            COMMENT "Stripping ${name}, symbols kept apart"
            VERBATIM)
        list(APPEND outputs ${release} ${symbols})
        list(APPEND names ${name})
        if(NOT folder STREQUAL "-")
            install(CODE "file(COPY_FILE \"${release}\" \"\${CMAKE_INSTALL_PREFIX}/${folder}/${name}\")")
        endif()
    endwhile()
    add_custom_target(release ALL DEPENDS ${outputs})
    if(LINORA_TESTS)
        add_test(NAME release_files_stripped_with_versions
                 COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/release_test.sh ${CMAKE_BINARY_DIR} ${names})
    endif()
endfunction()
