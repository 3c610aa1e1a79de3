# JUCE's modules compiled once into their own static library, which lumivard_core links and
# re-exports. JUCE's modules are INTERFACE libraries that compile their sources into each consumer,
# so they are linked PRIVATE here and the resulting include paths and macros are re-exported; the
# include paths as SYSTEM, so that warnings in JUCE's headers do not count as warnings in our code.

pkg_check_modules (LUMIVARD_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
    flac vorbisenc vorbisfile vorbis ogg libpng libjpeg zlib libcurl)

add_library (lumivard_juce STATIC)

target_compile_definitions (lumivard_juce PRIVATE
    JUCE_STANDALONE_APPLICATION=1
    JUCE_APPLICATION_NAME_STRING="Lumivard"
    JUCE_APPLICATION_VERSION_STRING="1.0.0"
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_INCLUDE_OGGVORBIS_CODE=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_AU=0
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_ALSA=1
    JUCE_JACK=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1)

target_link_libraries (lumivard_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_cryptography
        juce::juce_recommended_config_flags
    PUBLIC
        PkgConfig::LUMIVARD_SYSTEM_LIBS
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        juce::pkgconfig_JUCE_CURL_LINUX_DEPS
        Threads::Threads
        ${CMAKE_DL_LIBS})

target_include_directories (lumivard_juce SYSTEM INTERFACE
    $<TARGET_PROPERTY:lumivard_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions (lumivard_juce INTERFACE
    $<TARGET_PROPERTY:lumivard_juce,COMPILE_DEFINITIONS>)
