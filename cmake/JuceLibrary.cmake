# JUCE's modules are compiled into the first target that links them. These helpers let one
# library hold a configuration's compiled modules and every program link that library.

# Makes a static library the only place where the given modules are compiled: programs that
# link it get the same headers and configuration, and its objects instead of their own copy.
function(tarnwell_juce_library target)
    # With the system's image libraries, which JUCE's own targets link on Linux.
    target_link_libraries(${target} PRIVATE ${ARGN} juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_include_directories(${target} INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} INTERFACE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
endfunction()

# Links a program against the plug-in's shared code and the JUCE compiled into it, with the
# module's headers and configuration, but not the defines that belong to its VST3 wrapper.
function(tarnwell_link_plugin_code target)
    target_link_libraries(${target} PRIVATE Tarnwell)
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:Tarnwell,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE
        $<FILTER:$<TARGET_PROPERTY:Tarnwell,COMPILE_DEFINITIONS>,EXCLUDE,JucePlugin_Build_|JUCE_SHARED_CODE>)
endfunction()
