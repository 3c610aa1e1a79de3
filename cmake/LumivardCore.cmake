# Everything under Source/ except the application object, compiled once into one static library.
# JUCE's modules are INTERFACE libraries that compile their sources into each consumer, so they
# are linked PRIVATE here and the resulting include paths and macros are re-exported, so that
# JUCE is compiled once and every consumer sees the same configuration.

pkg_check_modules (LUMIVARD_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
    flac vorbisenc vorbisfile vorbis ogg libpng libjpeg zlib libcurl)

# Secure WebSockets: websocketpp on standalone asio and OpenSSL 3. Debian's asio has no CMake
# package, so its header folder is wrapped here. ASIO_NO_DEPRECATED must never be defined:
# websocketpp still uses the deprecated io_service names.
find_package (OpenSSL 3 REQUIRED)
find_package (websocketpp CONFIG REQUIRED)
find_path (LUMIVARD_ASIO_INCLUDE_DIR asio.hpp REQUIRED)

add_library (lumivard_asio INTERFACE)
target_include_directories (lumivard_asio SYSTEM INTERFACE ${LUMIVARD_ASIO_INCLUDE_DIR})
target_compile_definitions (lumivard_asio INTERFACE ASIO_STANDALONE)
target_link_libraries (lumivard_asio INTERFACE OpenSSL::SSL OpenSSL::Crypto Threads::Threads)

file (GLOB_RECURSE LUMIVARD_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/Source/*.cpp
    ${CMAKE_SOURCE_DIR}/Source/*.h)
list (REMOVE_ITEM LUMIVARD_SOURCES ${CMAKE_SOURCE_DIR}/Source/Main.cpp)

add_library (lumivard_core STATIC ${LUMIVARD_SOURCES})

target_include_directories (lumivard_core PRIVATE ${CMAKE_SOURCE_DIR}/Source)

target_compile_definitions (lumivard_core PRIVATE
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

target_link_libraries (lumivard_core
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
        lumivard_asio
        websocketpp::websocketpp
        PkgConfig::LUMIVARD_SYSTEM_LIBS
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        juce::pkgconfig_JUCE_CURL_LINUX_DEPS
        Threads::Threads
        ${CMAKE_DL_LIBS})

target_include_directories (lumivard_core INTERFACE
    $<TARGET_PROPERTY:lumivard_core,INCLUDE_DIRECTORIES>)
target_compile_definitions (lumivard_core INTERFACE
    $<TARGET_PROPERTY:lumivard_core,COMPILE_DEFINITIONS>)

# The development tree is the last place searched for the window icon and the logo.
set_source_files_properties (${CMAKE_SOURCE_DIR}/Source/app/AppResources.cpp PROPERTIES
    COMPILE_DEFINITIONS "LUMIVARD_SOURCE_DIR=\"${CMAKE_SOURCE_DIR}\"")
