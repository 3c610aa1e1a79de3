# Everything under Source/ except the application object, compiled once into one static library.
# JUCE is compiled once in lumivard_juce (cmake/LumivardJuce.cmake), whose include paths and macros
# reach every consumer through this library, so that all of them see the same configuration.

include (${CMAKE_CURRENT_LIST_DIR}/LumivardJuce.cmake)
include (${CMAKE_CURRENT_LIST_DIR}/LumivardWarnings.cmake)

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

target_include_directories (lumivard_core PUBLIC ${CMAKE_SOURCE_DIR}/Source)

# The warning flags are public so that the app, the tests and the benchmarks get them too.
target_link_libraries (lumivard_core
    PUBLIC
        lumivard_juce
        lumivard_warnings
        lumivard_asio
        websocketpp::websocketpp)

# The development tree is the last place searched for the window icon and the logo.
set_source_files_properties (${CMAKE_SOURCE_DIR}/Source/app/AppResources.cpp PROPERTIES
    COMPILE_DEFINITIONS "LUMIVARD_SOURCE_DIR=\"${CMAKE_SOURCE_DIR}\"")
