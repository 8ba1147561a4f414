# Runs in CPack after the install into the staging tree, before the package
# is made: what a Debian host needs beside the installed files. file(COPY),
# not file(INSTALL): the stage is already the DESTDIR.
set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
set(src "${CPACK_RAVADE_SOURCE_DIR}")
set(doc "${stage}/usr/share/doc/ravade")

# Conffiles: the agent's environment, its Net-SNMP file, the master's drop-in.
file(COPY "${src}/ravade.default" DESTINATION "${stage}/etc/default"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(RENAME "${stage}/etc/default/ravade.default" "${stage}/etc/default/ravade")
file(COPY "${src}/RAVADE.conf" DESTINATION "${stage}/etc/snmp"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(COPY "${src}/snmpd-ravade.conf" DESTINATION "${stage}/etc/snmp/snmpd.conf.d"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(RENAME "${stage}/etc/snmp/snmpd.conf.d/snmpd-ravade.conf"
     "${stage}/etc/snmp/snmpd.conf.d/ravade.conf")

# Programs find libzota in the system's library path; no RPATH.
foreach(program ravade zotactl)
  if(EXISTS "${stage}/usr/bin/${program}")
    file(RPATH_REMOVE FILE "${stage}/usr/bin/${program}")
  endif()
endforeach()

# Debian's documentation: copyright, a compressed changelog, compressed
# manual pages and examples that are not executable.
file(COPY "${src}/deb/copyright" DESTINATION "${doc}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(READ "${src}/deb/changelog" changelog)
string(REPLACE "@VERSION@" "${CPACK_RAVADE_VERSION}" changelog "${changelog}")
file(WRITE "${doc}/changelog" "${changelog}")
file(GLOB_RECURSE pages "${stage}/usr/share/man/*.[0-9]" "${doc}/changelog")
foreach(f IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${f}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${f} failed")
  endif()
endforeach()
