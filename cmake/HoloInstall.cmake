# The installed layout, mirrored by the build tree so that the tool and the library find what
# they ship the same way in both:
#   bin/holostage
#   lib/libholostage.so, libholostage.a, pkgconfig/holostage{,-static}.pc, cmake/holostage/
#   include/holostage.h
#   share/holostage/assets, share/holostage/samples/{content,sources,scripts,pictures}, LICENSE files
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(HOLO_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/holostage)
# What the static library links against (pkg-config names of the Debian packages). The video
# libraries are not among them: they are opened when a recording or a video first needs them.
set(HOLO_STATIC_PKG_MODULES egl glesv2 sdl2 libpng
    libturbojpeg libexif freetype2 harfbuzz fribidi fontconfig libunibreak libthai glu libcurl
    libzip libssl libcrypto assimp pugixml
    spdlog fmt)
set(HOLO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/holostage)

# The build tree's share/holostage points at the sources.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/share/holostage)
foreach(dir assets samples)
    if(NOT EXISTS ${CMAKE_BINARY_DIR}/share/holostage/${dir})
        file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_BINARY_DIR}/share/holostage/${dir} SYMBOLIC)
    endif()
endforeach()

function(holo_install_shared_data)
    install(DIRECTORY ${CMAKE_SOURCE_DIR}/assets/ DESTINATION ${HOLO_SHARE_DIR}/assets)
    foreach(dir content sources scripts pictures)
        install(DIRECTORY ${CMAKE_SOURCE_DIR}/samples/${dir}/ DESTINATION ${HOLO_SHARE_DIR}/samples/${dir})
    endforeach()
    install(FILES ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${HOLO_SHARE_DIR})
endfunction()

# install(), holostage.pc and holostageConfig.cmake for the library targets.
function(holo_install_library shared)
    install(TARGETS ${shared} EXPORT holostageTargets
            LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
            ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
            RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
            INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
    install(FILES ${CMAKE_SOURCE_DIR}/include/holostage.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
    install(EXPORT holostageTargets NAMESPACE holostage:: DESTINATION ${HOLO_CMAKE_DIR})
    list(JOIN HOLO_STATIC_PKG_MODULES " " HOLO_STATIC_PKG_LIST)
    configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/holostageConfig.cmake.in
                                  ${CMAKE_BINARY_DIR}/holostageConfig.cmake
                                  INSTALL_DESTINATION ${HOLO_CMAKE_DIR}
                                  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR HOLO_SHARE_DIR)
    write_basic_package_version_file(${CMAKE_BINARY_DIR}/holostageConfigVersion.cmake
                                     COMPATIBILITY SameMinorVersion)
    install(FILES ${CMAKE_BINARY_DIR}/holostageConfig.cmake ${CMAKE_BINARY_DIR}/holostageConfigVersion.cmake
            DESTINATION ${HOLO_CMAKE_DIR})

    # pkg-config: relocatable, the prefix taken from where the file lies.
    set(pcdir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
    file(RELATIVE_PATH pc_to_prefix /root/${pcdir} /root)
    string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
    set(HOLO_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
    list(JOIN HOLO_STATIC_PKG_MODULES " " HOLO_STATIC_REQUIRES)
    configure_file(${CMAKE_SOURCE_DIR}/cmake/holostage.pc.in ${CMAKE_BINARY_DIR}/holostage.pc @ONLY)
    configure_file(${CMAKE_SOURCE_DIR}/cmake/holostage-static.pc.in ${CMAKE_BINARY_DIR}/holostage-static.pc @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/holostage.pc ${CMAKE_BINARY_DIR}/holostage-static.pc DESTINATION ${pcdir})
endfunction()
