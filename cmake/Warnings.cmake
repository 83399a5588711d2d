# Warnings and configuration for the project's own targets.
function(tarnwell_warnings target)
    target_link_libraries(${target} PRIVATE juce::juce_recommended_warning_flags
                                            juce::juce_recommended_config_flags)
    target_compile_options(${target} PRIVATE -Wpedantic -Werror=return-type)
endfunction()
