# Desktop integration (entry, AppStream, MIME type, icons, man pages) and the .deb.
set(RUX_APP_ID org.ruxfilesmerger.RuxFilesMerger)
set(RUX_HOMEPAGE_URL "https://ruxfilesmerger.org" CACHE STRING
    "The project's web home; the AppStream screenshots are its docs/ pictures")
set(RUX_PACKAGE_CONTACT "Rux Files Merger developers <developers@ruxfilesmerger.org>" CACHE
    STRING "The .deb's maintainer")

# The admin password file, written by `rux set-admin-password`; the package ships none, and a
# purge removes it.
set(RUX_ADMIN_PASSWORD_FILE "/etc/rux-files-merger/admin" CACHE FILEPATH
    "The admin password file (absolute; its folder is made when the password is set)")
if(NOT IS_ABSOLUTE "${RUX_ADMIN_PASSWORD_FILE}")
    message(FATAL_ERROR "RUX_ADMIN_PASSWORD_FILE must be an absolute path")
endif()

set(rux_linux_dir ${CMAKE_SOURCE_DIR}/platform/linux)
set(rux_package_dir ${CMAKE_BINARY_DIR}/package)
set(rux_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/rux-files-merger)

# One version everywhere: the project, the changelog's newest entry, AppStream's newest release,
# the man pages.
file(STRINGS ${rux_linux_dir}/changelog rux_changelog_top LIMIT_COUNT 1)
file(STRINGS ${rux_linux_dir}/${RUX_APP_ID}.metainfo.xml.in rux_release_top
    REGEX "<release version=" LIMIT_COUNT 1)
string(REGEX MATCH "\\(([^)]+)\\)" _ "${rux_changelog_top}")
set(rux_changelog_version "${CMAKE_MATCH_1}")
string(REGEX MATCH "version=\"([^\"]+)\"" _ "${rux_release_top}")
set(rux_release_version "${CMAKE_MATCH_1}")
if(NOT rux_changelog_version STREQUAL PROJECT_VERSION OR
   NOT rux_release_version STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "Version ${PROJECT_VERSION} needs its entry in platform/linux/changelog "
        "(newest: ${rux_changelog_version}) and its release in the AppStream entry "
        "(newest: ${rux_release_version})")
endif()
foreach(page rux.1 rux-files-merger.1)
    file(STRINGS ${rux_linux_dir}/${page} rux_page_title REGEX "^\\.TH " LIMIT_COUNT 1)
    if(NOT rux_page_title MATCHES "\"Rux Files Merger ${PROJECT_VERSION}\"")
        message(FATAL_ERROR "platform/linux/${page}: its .TH line must name "
            "\"Rux Files Merger ${PROJECT_VERSION}\"")
    endif()
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${rux_linux_dir}/changelog
    ${rux_linux_dir}/rux.1 ${rux_linux_dir}/rux-files-merger.1)

# The AppStream entry with the project's address filled in.
configure_file(${rux_linux_dir}/${RUX_APP_ID}.metainfo.xml.in
    ${rux_package_dir}/${RUX_APP_ID}.metainfo.xml @ONLY)

# Debian's copyright file, machine-readable, from LICENSE: its copyright line and its text.
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE rux_copyright_line REGEX "^Copyright" LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright (\\([cC]\\) )?" "" rux_copyright_holder "${rux_copyright_line}")
file(READ ${CMAKE_SOURCE_DIR}/LICENSE rux_license_text)
string(FIND "${rux_license_text}" "${rux_copyright_line}" rux_copyright_at)
string(LENGTH "${rux_copyright_line}" rux_copyright_length)
math(EXPR rux_terms_at "${rux_copyright_at} + ${rux_copyright_length}")
string(SUBSTRING "${rux_license_text}" ${rux_terms_at} -1 rux_license_text)
string(STRIP "${rux_license_text}" rux_license_text)
string(REPLACE "\n\n" "\n.\n" rux_license_text "${rux_license_text}")
string(REPLACE "\n" "\n " rux_license_text "${rux_license_text}")
file(WRITE ${rux_package_dir}/copyright
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: Rux Files Merger\n"
    "Source: ${RUX_HOMEPAGE_URL}\n"
    "\n"
    "Files: *\n"
    "Copyright: ${rux_copyright_holder}\n"
    "License: Expat\n"
    " ${rux_license_text}\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)

# Man pages and the changelog go out compressed, reproducibly (no name, no time stamp).
set(rux_compressed)
foreach(file rux.1 rux-files-merger.1 changelog)
    add_custom_command(OUTPUT ${rux_package_dir}/${file}.gz
        COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${rux_linux_dir}/${file}
            ${rux_package_dir}/${file}.gz
        DEPENDS ${rux_linux_dir}/${file} VERBATIM)
    list(APPEND rux_compressed ${rux_package_dir}/${file}.gz)
endforeach()
# The icon in the theme's fixed sizes as well, in PNG as the theme asks (48 x 48 at least), drawn
# from the SVG by a small program of ours. It runs while the tree is built, so it is built
# without the sanitizers of a checking build.
add_executable(rux_render_icon ${rux_linux_dir}/render_icon.cpp)
target_link_libraries(rux_render_icon PRIVATE Qt6::Svg Qt6::Gui rux_warnings)
target_compile_options(rux_render_icon PRIVATE -fno-sanitize=all)
target_link_options(rux_render_icon PRIVATE -fno-sanitize=all)
set(rux_icon_sizes 16 24 32 48 64 128 256)
set(rux_icon_pngs)
foreach(size IN LISTS rux_icon_sizes)
    set(png ${rux_package_dir}/icons/${size}x${size}/rux-files-merger.png)
    add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${rux_package_dir}/icons/${size}x${size}
        COMMAND rux_render_icon ${CMAKE_SOURCE_DIR}/platform/icons/app.svg ${png} ${size}
        DEPENDS rux_render_icon ${CMAKE_SOURCE_DIR}/platform/icons/app.svg VERBATIM)
    list(APPEND rux_icon_pngs ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

add_custom_target(rux_package_files ALL DEPENDS ${rux_compressed} ${rux_icon_pngs})

install(FILES ${rux_linux_dir}/${RUX_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${rux_package_dir}/${RUX_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${rux_linux_dir}/rux-files-merger.mime.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME rux-files-merger.xml)
# The window's own icon, for the desktop entry and for .rux files: one picture.
install(FILES platform/icons/app.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME rux-files-merger.svg)
install(FILES platform/icons/app.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/mimetypes
    RENAME application-x-rux.svg)
install(FILES ${rux_package_dir}/rux.1.gz ${rux_package_dir}/rux-files-merger.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${rux_package_dir}/copyright ${rux_package_dir}/changelog.gz
    DESTINATION ${rux_doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_NAME rux-files-merger)
set(CPACK_PACKAGE_VENDOR "Rux Files Merger developers")
set(CPACK_PACKAGE_CONTACT "${RUX_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${RUX_HOMEPAGE_URL}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "hide files in a password-protected .rux container")
set(CPACK_PACKAGE_DESCRIPTION
    "Rux Files Merger packs chosen files, patterns and whole folders into one .rux
container protected by a password, shows a container's header without the
password (within what its creator chose to hide), and unpacks a container for
whoever knows its password, or for an administrator.

A new container is sealed: its contents, file names and sizes are encrypted
and authenticated with libsodium (Argon2id, ChaCha20-Poly1305), so only its
password, or the admin key when one is configured, opens it, and a changed or
cut container is never read back in silence. The older, scrambled kind can
still be made and opened; it is not encrypted, and anyone who knows the format
can read it. The main window shows which kind the selected container is.

Files can be moved into a container: once it reads back as written, the
originals are unlinked (not put in a trash). Their blocks may survive on the
disk; only full-disk encryption protects against someone who reads the disk
itself. Hidden files are left out and counted unless they are asked for.

The package holds the window program, rux-files-merger, and the rux command,
which runs the same jobs from a terminal.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries come from dpkg-shlibdeps; the plugins Qt loads at run time are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager")
# A purge takes the admin configuration with it, a remove keeps it: the whole folder when it is
# the program's own, else the file alone (with a temporary one a write may have left).
get_filename_component(rux_admin_folder "${RUX_ADMIN_PASSWORD_FILE}" DIRECTORY)
get_filename_component(rux_admin_folder_name "${rux_admin_folder}" NAME)
get_filename_component(rux_admin_file_name "${RUX_ADMIN_PASSWORD_FILE}" NAME)
if(rux_admin_folder_name STREQUAL "rux-files-merger")
    set(RUX_PURGE_ADMIN "rm -rf '${rux_admin_folder}'")
else()
    set(RUX_PURGE_ADMIN
        "rm -f '${RUX_ADMIN_PASSWORD_FILE}' '${rux_admin_folder}/.${rux_admin_file_name}.'??????")
endif()
configure_file(${rux_linux_dir}/postrm.in ${rux_package_dir}/postrm @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
        WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${rux_package_dir}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
