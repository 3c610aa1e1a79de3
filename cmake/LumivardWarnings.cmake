# Warnings for our own code (the core library, the app, the tests and the benchmarks), not for
# JUCE's module sources, which lumivard_juce compiles without them. Targets link lumivard_warnings.

option (LUMIVARD_WERROR "Treat warnings in our own code as errors" OFF)

add_library (lumivard_warnings INTERFACE)
target_link_libraries (lumivard_warnings INTERFACE
    juce::juce_recommended_warning_flags
    juce::juce_recommended_config_flags)

if (LUMIVARD_WERROR)
    target_compile_options (lumivard_warnings INTERFACE -Werror)
endif()
