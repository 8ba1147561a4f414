# find_package(zota) gives the imported target zota::zota: the shared library
# libzota and its one header, zota.h.
include("${CMAKE_CURRENT_LIST_DIR}/zotaTargets.cmake")
