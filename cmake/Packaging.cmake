# `make deb`: the Debian packages, split as Debian splits a library:
#   libsf6-0    the SF6 codec library (its soname)
#   libsf6-dev  its header, sf6.pc and the link libsf6.so
#   quorvane    the program, the tools, the scoring library, the demo
#               course, the guide, the manual pages and the desktop files
# Their dependencies come from the shared libraries the programs link
# (dpkg-shlibdeps), and from what they load at run time (below).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quorvane developers")
set(CPACK_PACKAGE_CONTACT "The Quorvane developers <developers@quorvane.org>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libsf6 as the programs find it: in its own package's tree, beside theirs
# (the dependency on libsf6-0 is the components' own, below).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ../libs/usr/${CMAKE_INSTALL_LIBDIR})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program libs dev)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_PROGRAM_DEPENDS libs)
set(CPACK_COMPONENT_DEV_DEPENDS libs)

set(CPACK_DEBIAN_LIBS_PACKAGE_NAME libsf6-0)
set(CPACK_DEBIAN_LIBS_PACKAGE_SECTION libs)
string(CONCAT CPACK_COMPONENT_LIBS_DESCRIPTION
    "SF6 compressed speech codec\n"
    "libsf6 codes and decodes SF6, the compressed speech format of the\n"
    "Quorvane pronunciation courses, and plays SF6 files. It offers the\n"
    "coder, the decoder and a player through a small C interface.")
# Its shlibs file (the scoring library, private to the program, has none),
# and the linker cache renewed through the ldconfig trigger alone.
configure_file(${CMAKE_SOURCE_DIR}/data/debian/shlibs.in ${CMAKE_BINARY_DIR}/debian/shlibs @ONLY)
set(CPACK_DEBIAN_LIBS_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/shlibs ${CMAKE_SOURCE_DIR}/data/debian/triggers)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/DebLibraryScripts.cmake)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libsf6-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
string(CONCAT CPACK_COMPONENT_DEV_DESCRIPTION
    "SF6 compressed speech codec - development files\n"
    "libsf6 codes and decodes SF6, the compressed speech format of the\n"
    "Quorvane pronunciation courses, and plays SF6 files.\n"
    "\n"
    "This package holds the header sf6/sf6.h and the pkg-config file sf6.pc\n"
    "for building programs that use the library.")

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME quorvane)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION education)
string(CONCAT CPACK_COMPONENT_PROGRAM_DESCRIPTION
    "English pronunciation course player\n"
    "Quorvane plays courses of English pronunciation with a Russian interface.\n"
    "A learner listens to model words, records his voice, sees both as\n"
    "waveforms with the vowels marked and gets a mark for every vowel. Text,\n"
    "word-card, listening and choice exercises keep their results per user.\n"
    "\n"
    "The package holds a demonstration course, the guide and the tools for\n"
    "course authors (sound bases, SF6 speech files, model sounds).")
# Loaded at run time, so no library names them: the GStreamer elements of
# playing and recording, GtkVideo's media backend, the SVG icon loader,
# the voices of the course tools.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-pulseaudio | gstreamer1.0-alsa, libgtk-4-media-gstreamer, librsvg2-common, espeak-ng-data")
# GLib's own messages (the option parser's) in the user's language; the
# scoring library's acoustic model: without it the vowels are found by the
# alignment of the two recordings alone.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS "pavucontrol, libglib2.0-data, pocketsphinx-en-us")
include(CPack)
