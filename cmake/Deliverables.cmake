# A DLL deliverable as the product folder holds it: NAME.dll, its import
# library NAME.lib and its public header, installed into the product folder.
function(linora_dll target header)
    set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "" IMPORT_SUFFIX ".lib"
                          PUBLIC_HEADER ${header})
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    install(TARGETS ${target} RUNTIME DESTINATION . ARCHIVE DESTINATION lib PUBLIC_HEADER DESTINATION include)
endfunction()
