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

# Each folder of Source/ lists its own files in its Sources.cmake, lowest layer first, so that a new
# file is a visible decision. A file on disk that no list names stops the configuration.
set (LUMIVARD_SOURCE_FOLDERS core model audio sync editors collab plugins cloud social app)

add_library (lumivard_core STATIC)
set (listed_sources ${CMAKE_SOURCE_DIR}/Source/Main.cpp)

foreach (folder IN LISTS LUMIVARD_SOURCE_FOLDERS)
    set (folder_dir ${CMAKE_SOURCE_DIR}/Source/${folder})
    set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${folder_dir}/Sources.cmake)
    unset (LUMIVARD_FOLDER_SOURCES)
    include (${folder_dir}/Sources.cmake)
    list (TRANSFORM LUMIVARD_FOLDER_SOURCES PREPEND ${folder_dir}/)
    target_sources (lumivard_core PRIVATE ${LUMIVARD_FOLDER_SOURCES})
    list (APPEND listed_sources ${LUMIVARD_FOLDER_SOURCES})
endforeach()

file (GLOB_RECURSE files_on_disk ${CMAKE_SOURCE_DIR}/Source/*.cpp ${CMAKE_SOURCE_DIR}/Source/*.h)
list (REMOVE_ITEM files_on_disk ${listed_sources})
if (files_on_disk)
    list (JOIN files_on_disk "\n  " unlisted)
    message (FATAL_ERROR "Source files that no Source/<folder>/Sources.cmake lists:\n  ${unlisted}")
endif()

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
