# `make deb`: one Debian package with the program, the tools, both
# libraries, the demo course, the manual pages and the desktop files.
# Its dependencies come from the shared libraries the programs link
# (dpkg-shlibdeps), and from what they load at run time (below).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quorvane developers")
set(CPACK_PACKAGE_CONTACT "The Quorvane developers <developers@quorvane.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "English pronunciation course player")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Quorvane plays courses of English pronunciation with a Russian interface.\n"
    "A learner listens to model words, records his voice, sees both as\n"
    "waveforms with the vowels marked and gets a mark for every vowel. Text,\n"
    "word-card, listening and choice exercises keep their results per user.\n"
    "\n"
    "The package holds a demonstration course, the tools for course authors\n"
    "(sound bases, SF6 speech files, model sounds) and libsf6, the SF6 speech\n"
    "codec for other programs.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# libsf6 in the library folder: the linker cache is renewed through the trigger.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/data/debian/triggers)
# Loaded at run time, so no library names them: the GStreamer elements of
# playing and recording, GtkVideo's media backend, the SVG icon loader.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-pulseaudio | gstreamer1.0-alsa, libgtk-4-media-gstreamer, librsvg2-common, espeak-ng-data")
# The scoring library's acoustic model: without it the vowels are found by
# the alignment of the two recordings alone.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pavucontrol, pocketsphinx-en-us")
include(CPack)
